/*
 * Turns an lspci-style hex dump into a map from PCI function address to 256 configuration bytes.
 * The text is read line by line: a function line opens an entry, the rows after it fill that entry
 * in order, and a blank line, the next function line or the end of the text closes it. Closing
 * checks that 64 or 256 bytes arrived. A bad line ends the parse with an exception, so the caller
 * never gets a partly filled map.
 */
#include "sources/profile/pci_config_text.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "emu/hex_text.h"
#include "emu/pci_bdf.h"
#include "sources/profile/profile.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

[[noreturn]] void bad_line(const std::string& label, size_t line, const std::string& what) {
    throw ProfileError(label + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

std::map<uint16_t, std::array<uint8_t, 256>> parse_pci_config_text(const std::string& text,
                                                                    const std::string& label) {
    std::map<uint16_t, std::array<uint8_t, 256>> out;
    bool open = false;       // a function header was seen and its rows follow
    std::array<uint8_t, 256>* space = nullptr;  // the open function's bytes
    unsigned rows = 0;       // rows read for the open function
    size_t header_line = 0;
    // A header with no rows counts as 0 bytes and is refused as well. The error names header_line,
    // since a short dump shows only after its last row.
    auto close = [&]() {
        if (open && rows != 4 && rows != 16)
            bad_line(label, header_line, "configuration space of " + std::to_string(rows * 16) +
                                             " bytes (64 or 256 expected)");
        open = false;
    };

    size_t line_no = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        line_no++;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty()) {
            close();
            continue;
        }
        // A row: two (or three) hex digits of offset, a colon, then 16 bytes.
        size_t colon = line.find(':');
        // A function line such as "00:1f.3" also has its colon at index 2; the blank after the
        // colon is what marks a row.
        if (colon == 2 && line.size() > 3 && line[3] == ' ' && hex_digit(line[0]) >= 0 && hex_digit(line[1]) >= 0) {
            if (!open) bad_line(label, line_no, "configuration row without a function line before it");
            uint32_t off = (uint32_t)(hex_digit(line[0]) << 4 | hex_digit(line[1]));
            // After two rows the offset must be 20h, so gaps, repeats and swapped rows are
            // refused, and the offset is a multiple of 16.
            if (off != rows * 16) bad_line(label, line_no, "row offset out of sequence");
            if (rows >= 16) bad_line(label, line_no, "configuration space beyond 256 bytes");
            size_t pos = 3;
            for (unsigned i = 0; i < 16; i++) {
                uint32_t b = 0;
                if (pos >= line.size() || line[pos] != ' ') bad_line(label, line_no, "16 hex bytes expected");
                pos++;
                if (!hex_field(line, pos, 2, &b)) bad_line(label, line_no, "16 hex bytes expected");
                (*space)[off + i] = (uint8_t)b;
            }
            if (pos != line.size()) bad_line(label, line_no, "16 hex bytes expected");
            rows++;
            continue;
        }
        // A function line: the address, then anything lspci says about it.
        size_t sp = line.find(' ');
        std::string addr(line.substr(0, sp));
        uint16_t next = 0;
        std::string why;
        if (!parse_pci_bdf(addr, &next, &why)) {
            if (!why.empty()) bad_line(label, line_no, why);
            if (colon != std::string::npos && colon <= 3) bad_line(label, line_no, "configuration row expected (\"00: xx xx ...\")");
            bad_line(label, line_no, "function line \"bb:dd.f ...\" expected");
        }
        // Must run before rows and header_line are overwritten, as it judges the previous function
        // by them.
        close();
        if (out.count(next)) bad_line(label, line_no, "function " + addr + " listed twice");
        // Map entries stay in place when others are added, so the pointer holds until the next
        // function line.
        space = &out[next];
        space->fill(0x00);
        open = true;
        rows = 0;
        header_line = line_no;
    }
    // The last function need not be followed by a blank line.
    close();
    return out;
}

}  // namespace profile
