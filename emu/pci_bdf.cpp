/*
 * Parses a PCI address text into its packed 16-bit key, checking the form first and the number
 * ranges after, so a malformed text returns false with *why untouched.
 */
#include "emu/pci_bdf.h"

#include <cstdio>

#include "emu/hex_text.h"

namespace emu {

bool parse_pci_bdf(const std::string& text, uint16_t* bdf, std::string* why) {
    size_t pos = 0;
    uint32_t bus = 0, dev = 0, fn = 0, domain = 0;
    // The shortest text with a domain, 0000:00:00.0, has 12 characters; testing the length first
    // keeps text[4] in bounds.
    bool has_domain = text.size() >= 12 && text[4] == ':';
    if (has_domain) {
        if (!hex_field(text, pos, 4, &domain)) return false;
        pos++;
    }
    if (!hex_field(text, pos, 2, &bus) || pos >= text.size() || text[pos++] != ':') return false;
    if (!hex_field(text, pos, 2, &dev) || pos >= text.size() || text[pos++] != '.') return false;
    if (pos >= text.size() || hex_digit(text[pos]) < 0) return false;
    fn = (uint32_t)hex_digit(text[pos++]);
    if (pos != text.size()) return false;
    // With a domain the text reads dddd:bb:dd.f; only domain 0000 exists for a PCI BIOS.
    char b[96];
    b[0] = 0;
    if (domain != 0) {
        std::snprintf(b, sizeof b, "domain %04lX in \"%s\" is not 0000", (unsigned long)domain, text.c_str());
    } else if (dev > 0x1F) {
        std::snprintf(b, sizeof b, "device %02lXh in \"%s\" is out of range (00h to 1Fh)", (unsigned long)dev,
                      text.c_str());
    } else if (fn > 7) {
        std::snprintf(b, sizeof b, "function %lu in \"%s\" is out of range (0 to 7)", (unsigned long)fn, text.c_str());
    }
    // A refused text leaves *bdf unchanged. Past here device and function fit their 5 and 3 bits:
    // 00:1f.2 packs to F8h | 2 = 00FAh.
    if (b[0]) {
        if (why) *why = b;
        return false;
    }
    *bdf = (uint16_t)(bus << 8 | dev << 3 | fn);
    return true;
}

}  // namespace emu
