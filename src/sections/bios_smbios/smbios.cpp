/*
 * Finds the SMBIOS entry point in the BIOS segment and turns its structure table into text fields,
 * a chassis type and a CPU speed. probe_smbios presets the texts, takes the first candidate that
 * entry_point_at accepts, copies its header values and calls smbios_walk if the table lies below 1
 * MB. The walk relies on the table address, length and structure count already being set in the
 * same SmbiosInfo. It fetches strings by number through take_string and moves on with
 * smbios_next_structure.
 */
#include <cstring>

#include "platform/pcdata.h"
#include "platform/physmem.h"
#include "platform/smbios_layout.h"
#include "sections/bios_smbios/smbios.h"

namespace {

const char NOT_REPORTED[] = "Nicht gemeldet";

void set_text(char* dst, size_t size, const char* src) {
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = 0;
}

// The string whose number stands at offset `field` of the structure.
void take_string(uint32_t p, uint8_t length, uint8_t field, uint32_t end, char* out, uint16_t size) {
    // The byte at the field offset is a string number, not text. Callers must first check that the
    // formatted length covers this offset.
    smbios_read_string(p, length, phys_read_byte(p + field), end, out, size);
}

// Tests run from cheap to costly, and the length byte is bounded before it serves as the checksum
// range. Both the outer entry point and its "_DMI_" part must have a valid checksum, so a chance
// "_SM_" in the ROM is not enough.
bool entry_point_at(uint32_t p) {
    if (!phys_equals(p, "_SM_", 4)) return false;
    uint8_t len = phys_read_byte(p + SMBIOS_EP_LENGTH);
    if (len < SMBIOS_EP_MIN_LENGTH) return false;
    if (p + len > PC_ONE_MB) return false;
    if (!phys_checksum_ok(p, len)) return false;
    if (!phys_equals(p + SMBIOS_EP_INTERMEDIATE_ANCHOR, "_DMI_", 5)) return false;
    return phys_checksum_ok(p + SMBIOS_EP_INTERMEDIATE_ANCHOR, SMBIOS_EP_INTERMEDIATE_LENGTH) != 0;
}

}  // namespace

const char* chassis_type_name(uint8_t type) {
    static const char* const NAMES[] = {
        "Unbekannter / neuerer Typ",     // 0
        "Sonstiges",
        "Unbekannt",
        "Desktop",
        "Flaches Desktop-Geh\x84use",
        "Pizza Box",
        "Mini Tower",
        "Tower",
        "Tragbar",
        "Laptop",
        "Notebook",                      // 10
        "Handger\x84t",
        "Dockingstation",
        "Komplettsystem",
        "Sub Notebook",
        "Platzsparend",
        "Lunch Box",
        "Servergeh\x84use",              // 17
    };
    uint8_t t = (uint8_t)(type & 0x7F);  // bit 7 is the chassis lock flag
    // Type 83h becomes 3, "Desktop". Types 18 to 22 lie beyond the array and get the same text as
    // type 0.
    if (t < sizeof NAMES / sizeof NAMES[0]) return NAMES[t];
    if (t == 23) return "Rack-Geh\x84use";
    if (t == 24) return "PC mit versiegeltem Geh\x84use";
    return "Unbekannter / neuerer Typ";
}

void smbios_read_string(uint32_t struct_addr, uint8_t formatted_length, uint8_t number, uint32_t end, char* out,
                        uint16_t out_size) {
    if (!out || out_size == 0) return;
    // Set first so that the early returns leave a valid empty string.
    out[0] = 0;
    if (number == 0) return;
    // The strings follow the formatted part directly and are numbered from 1. For "AB", NUL, "CD",
    // NUL, NUL and number 2, the loop skips "AB", raises k to 2 and copies "CD".
    uint32_t q = struct_addr + formatted_length;
    unsigned k = 1;
    while (q < end) {
        if (phys_read_byte(q) == 0) {
            // Two NULs right after the formatted part mean a structure without strings.
            if (q + 1 < end && phys_read_byte(q + 1) == 0) return;  // the set has ended
            q++;
            continue;
        }
        if (k == number) {
            uint16_t n = 0;
            while (q < end) {
                uint8_t c = phys_read_byte(q);
                if (c == 0) break;
                // A text that is too long is cut, keeping one byte for the NUL.
                if (n < out_size - 1) out[n++] = (char)c;
                q++;
            }
            out[n] = 0;
            return;
        }
        while (q < end && phys_read_byte(q) != 0) q++;
        if (q < end) {
            // A string's own NUL followed by a second one also ends the set.
            if (q + 1 < end && phys_read_byte(q + 1) == 0) return;
            q++;
        }
        k++;
    }
}

uint32_t smbios_next_structure(uint32_t struct_addr, uint8_t formatted_length, uint32_t end) {
    // Strings cannot be empty, so the first double NUL ends the structure. With length 4 and no
    // strings, the NULs are at offsets 4 and 5 and the next structure starts at 6. If none is
    // found, the returned end stops the walk.
    for (uint32_t q = struct_addr + formatted_length; q + 1 < end; q++) {
        if (phys_read_byte(q) == 0 && phys_read_byte(q + 1) == 0) return q + 2;
    }
    return end;
}

// Steps through the table until its end, the announced structure count, a malformed header or the
// end marker. For types 0 to 3 a later structure of the same type overwrites the fields of an
// earlier one.
void smbios_walk(SmbiosInfo& s) {
    uint32_t end = s.table_address + s.table_length;
    uint32_t p = s.table_address;
    uint16_t count = 0;
    for (;;) {
        // The 4 header bytes must lie inside the table before type and length are read.
        if (p + 4 > end || count >= s.structure_count) return;
        uint8_t type = phys_read_byte(p);
        uint8_t length = phys_read_byte(p + 1);
        // A length below 4 would not even cover the header, and one beyond the end would lead the
        // field reads out of the table.
        if (length < 4 || p + length > end) return;
        switch (type) {
            case 0:
                // The minimum length follows from the highest offset read: 08h needs at least 9
                // bytes. The other cases guard their offsets likewise.
                if (length >= 0x09) {
                    take_string(p, length, 0x04, end, s.bios_vendor, sizeof s.bios_vendor);
                    take_string(p, length, 0x05, end, s.bios_version, sizeof s.bios_version);
                    take_string(p, length, 0x08, end, s.bios_date, sizeof s.bios_date);
                }
                break;
            case 1:
                if (length >= 0x08) {
                    take_string(p, length, 0x04, end, s.system_manufacturer, sizeof s.system_manufacturer);
                    take_string(p, length, 0x05, end, s.system_product, sizeof s.system_product);
                    take_string(p, length, 0x06, end, s.system_version, sizeof s.system_version);
                }
                break;
            case 2:
                if (length >= 0x08) {
                    take_string(p, length, 0x04, end, s.board_manufacturer, sizeof s.board_manufacturer);
                    take_string(p, length, 0x05, end, s.board_product, sizeof s.board_product);
                    take_string(p, length, 0x06, end, s.board_version, sizeof s.board_version);
                }
                break;
            case 3:
                if (length >= 0x09) {
                    take_string(p, length, 0x04, end, s.chassis_manufacturer, sizeof s.chassis_manufacturer);
                    s.chassis_type = phys_read_byte(p + 0x05);
                    take_string(p, length, 0x06, end, s.chassis_version, sizeof s.chassis_version);
                }
                break;
            case 4:
                if (length >= 0x19) {
                    uint8_t status = phys_read_byte(p + 0x18);
                    // Bit 6 of the status marks a populated socket. The first such processor with
                    // a nonzero speed is kept; 0 means none found yet.
                    if ((status & 0x40) && s.cpu_mhz == 0) s.cpu_mhz = phys_read_word(p + 0x16);
                }
                break;
            default:
                break;
        }
        uint32_t next = smbios_next_structure(p, length, end);
        // The address must grow with each round, or the loop would not advance.
        if (next <= p) return;
        p = next;
        count++;
        // Type 127 is the end-of-table structure, so the walk stops here even if the announced
        // count is higher.
        if (type == 127) return;
    }
}

void probe_smbios(SmbiosInfo& s) {
    std::memset(&s, 0, sizeof s);
    char* const texts[] = {s.bios_vendor, s.bios_version, s.system_manufacturer, s.system_product,
                           s.system_version, s.board_manufacturer, s.board_product, s.board_version,
                           s.chassis_manufacturer, s.chassis_version};
    // Inside the loop sizeof t would be the size of a pointer, so the size is written out: each
    // array in the list must hold at least 64 bytes. bios_date is handled separately with its own
    // size.
    for (char* t : texts) set_text(t, 64, NOT_REPORTED);
    set_text(s.bios_date, sizeof s.bios_date, NOT_REPORTED);

    // The anchor on every paragraph; a candidate is then checked where it lies.
    for (uint32_t p = PC_BIOS_SEGMENT; p <= PC_BIOS_RESET_ENTRY; p += 0x10) {
        p = phys_find(p, PC_BIOS_RESET_ENTRY, 0x10, "_SM_", 4);
        if (p == PHYS_NOT_FOUND) break;
        // After a rejected hit the loop step adds 10h, so the search resumes on the next paragraph
        // instead of finding the same anchor again.
        if (!entry_point_at(p)) continue;
        s.present = 1;
        s.version_major = phys_read_byte(p + SMBIOS_EP_MAJOR_VERSION);
        s.version_minor = phys_read_byte(p + SMBIOS_EP_MINOR_VERSION);
        s.table_length = phys_read_word(p + SMBIOS_EP_TABLE_LENGTH);
        s.table_address = phys_read_dword(p + SMBIOS_EP_TABLE_ADDRESS);
        s.structure_count = phys_read_word(p + SMBIOS_EP_STRUCTURE_COUNT);
        break;
    }
    if (!s.present) return;
    // The table is read only where a real-mode program reaches it.
    if (s.table_address >= PC_ONE_MB || s.table_length == 0 || s.table_address + s.table_length > PC_ONE_MB) return;
    // Reached only with a nonempty table ending at or below 1 MB. The address is tested before the
    // sum, so address plus 16-bit length cannot wrap. A table at FFF00h with 200h bytes would end
    // at 100100h and is left unread, while present and the header values remain set.
    s.table_accessible = 1;
    smbios_walk(s);
}
