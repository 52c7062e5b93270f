/*
 * Identifies the BIOS by searching its ROM segment for vendor texts and reading the date stamp and
 * model byte. probe_bios fills one BiosInfo in sequence: date, model byte, vendor, then the
 * database text. The last step needs the earlier ones, because its key is built from the vendor
 * name and the model byte. The VENDORS table serves both the ROM search and the translation of the
 * name into a key.
 */
#include <cstring>

#include "hwdb/db.h"
#include "platform/pcdata.h"
#include "platform/physmem.h"
#include "sections/bios_smbios/bios.h"

namespace {

struct VendorRow {
    const char* texts[2];  // search texts, the first tried first
    const char* vendor;
    const char* key;       // BIOS.DAT vendor key
};

// Row order decides: the first row with a hit wins, so a ROM containing both "SeaBIOS" and "QEMU"
// is reported as SeaBIOS.
const VendorRow VENDORS[] = {
    {{"SeaBIOS", nullptr}, "SeaBIOS", "SEABIOS"},
    {{"QEMU", nullptr}, "QEMU", "QEMU"},
    {{"BOCHS", "Bochs"}, "Bochs", "BOCHS"},
    {{"American Megatrends", "AMIBIOS"}, "American Megatrends", "AMI"},
    {{"Phoenix", "PHOENIX"}, "Phoenix Technologies", "PHOENIX"},
    {{"Award", "AWARD"}, "Award Software", "AWARD"},
    {{"COMPAQ", nullptr}, "Compaq", "COMPAQ"},
    {{"IBM", nullptr}, "IBM", "IBM"},
};

void copy_text(char* dst, size_t size, const char* src) {
    // strncpy writes no NUL when src fills the space, hence the explicit one; size must not be 0.
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = 0;
}

}  // namespace

// Every start offset of the segment from which the whole text fits in it.
int rom_contains(const char* text) {
    if (!text || !text[0]) return 0;
    const uint32_t n = (uint32_t)std::strlen(text);
    if (n > 128) return 0;  // longer than any search text
    // The second argument is the last start offset: for a 7-character text, 7 bytes before the end
    // of the segment.
    return phys_find(PC_BIOS_SEGMENT, PC_BIOS_SEGMENT + PC_BIOS_SEGMENT_SIZE - n, 1, text, n) != PHYS_NOT_FOUND;
}

const char* bios_vendor_key(const char* vendor) {
    if (vendor) {
        for (const VendorRow& row : VENDORS) {
            if (std::strcmp(vendor, row.vendor) == 0) return row.key;
        }
    }
    return "UNKNOWN";
}

void probe_bios(BiosInfo& b) {
    std::memset(&b, 0, sizeof b);

    for (uint32_t i = 0; i < PC_BIOS_DATE_LENGTH; i++) b.date[i] = (char)phys_read_byte(PC_BIOS_DATE_STAMP + i);
    b.date[8] = 0;
    b.date_valid = 1;
    // Checks the shape only: "06/23/99" and "99/99/99" pass, "06-23-99" does not.
    for (int i = 0; i < 8; i++) {
        char c = b.date[i];
        bool ok = (i == 2 || i == 5) ? c == '/' : (c >= '0' && c <= '9');
        if (!ok) b.date_valid = 0;
    }

    b.model_byte = phys_read_byte(PC_BIOS_MODEL_BYTE);

    // Stays in place when no row matches; bios_vendor_key then gives "UNKNOWN".
    copy_text(b.vendor, sizeof b.vendor, "Unbekannt");
    for (const VendorRow& row : VENDORS) {
        bool hit = false;
        for (const char* t : row.texts) {
            if (t && rom_contains(t)) {
                hit = true;
                break;
            }
        }
        if (hit) {
            copy_text(b.vendor, sizeof b.vendor, row.vendor);
            b.signature_found = 1;
            break;
        }
    }

    if (db_file_exists("BIOS.DAT")) {
        const char* vkey = bios_vendor_key(b.vendor);
        char key[64];
        // Tries the exact model first, then the vendor's wildcard: for Award with model byte FCh,
        // "AWARD:FC" and then "AWARD:*".
        std::snprintf(key, sizeof key, "%s:%02X", vkey, (unsigned)b.model_byte);
        int found = db_lookup("BIOS.DAT", key, b.db_text, sizeof b.db_text);
        if (!found) {
            std::snprintf(key, sizeof key, "%s:*", vkey);
            found = db_lookup("BIOS.DAT", key, b.db_text, sizeof b.db_text);
        }
        if (found) b.db_hit = 1;
    }
}
