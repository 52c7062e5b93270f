// SMBIOS in host mode, presented the way a legacy BIOS with room presents
// it: a table a real-mode program can reach below 1 MB and a 2.x entry point
// in the F-segment that points at it. The sources, in this order:
//
// 1. /sys/firmware/dmi/tables (smbios_entry_point and DMI; root only):
//    - a 2.x entry point ("_SM_") whose table lies below 1 MB: the table at
//      its own address and the firmware's entry point unchanged;
//    - a 2.x entry point whose table lies above: the table copied to E0000h
//      and the entry point with that address and fresh checksums, in place of
//      the firmware's own where the ROM image holds it;
//    - a 3.x entry point only ("_SM3_"): a 2.x entry point built from it
//      (its version; structure count, largest structure and length found by
//      walking the table), the table at its own address when that lies below
//      1 MB, else copied to E0000h. A table longer than a 2.x entry point can
//      describe (64 KB) goes on to source 2.
// 2. /sys/class/dmi/id (readable by everyone, serial numbers by root only):
//    a table of SMBIOS 2.0 layouts built from its files, placed at E0000h.
// 3. Otherwise no SMBIOS.
//
// The emulated PC is a code page 850 machine: strings that are valid UTF-8
// (as today's firmware writes them) and representable in code page 850 are
// stored in code page 850, as a DOS-era BIOS would have; others keep their
// bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sources/host/host_smbios.h"

#include "emu/cp850.h"
#include "sources/host/host.h"
#include "platform/pcdata.h"
#include "platform/smbios_layout.h"
#include "sources/host/host_bios_area.h"

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

constexpr size_t EP2_LENGTH = SMBIOS_EP_MIN_LENGTH;
constexpr size_t EP3_LENGTH = 0x18;
constexpr size_t MAX_TABLE = 0xFFFF;      // the length word of a 2.x entry point
constexpr size_t MAX_STRING = 255;        // longer DMI texts are cut (no firmware has them)

struct Walk {
    size_t length = 0;     // bytes up to the end of the last whole structure
    uint16_t count = 0;
    uint16_t largest = 0;  // formatted area and strings of the largest structure
};

// Whole structures up to and including the end-of-table structure (type 127),
// or up to the first that is damaged or runs past the bytes.
Walk walk_table(const std::vector<uint8_t>& t) {
    Walk w;
    size_t p = 0;
    while (p + 4 <= t.size() && w.count < 0xFFFF) {
        const uint8_t type = t[p], length = t[p + 1];
        if (length < 4 || p + length > t.size()) break;
        size_t q = p + length;
        while (q + 1 < t.size() && (t[q] != 0 || t[q + 1] != 0)) q++;
        if (q + 1 >= t.size()) break;
        const size_t next = q + 2;
        w.count++;
        w.largest = (uint16_t)std::max<size_t>(w.largest, std::min<size_t>(next - p, 0xFFFF));
        w.length = next;
        p = next;
        if (type == 127) break;
    }
    return w;
}

// The code page 850 form of a string that is valid UTF-8 with every
// character in code page 850; false (and out untouched) otherwise.
bool utf8_to_cp850(const uint8_t* s, size_t n, std::string* out) {
    std::string r;
    for (size_t i = 0; i < n;) {
        const uint8_t b = s[i];
        uint32_t cp;
        size_t len;
        if (b < 0x80) {
            cp = b, len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            cp = b & 0x1Fu, len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0Fu, len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07u, len = 4;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3Fu);
        }
        // overlong forms, surrogates and code points past U+10FFFF are not UTF-8
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        const int c = emu::unicode_to_cp850(cp);
        if (c < 0) return false;
        r.push_back((char)c);
        i += len;
    }
    *out = std::move(r);
    return true;
}

// The first `length` bytes of a table with every string of its whole
// structures in code page 850 where utf8_to_cp850 allows; a damaged rest is
// kept as it is. Strings only ever get shorter.
std::vector<uint8_t> strings_to_cp850(const std::vector<uint8_t>& t, size_t length) {
    length = std::min(length, t.size());
    std::vector<uint8_t> out;
    out.reserve(length);
    size_t p = 0;
    while (p + 4 <= length) {
        const uint8_t type = t[p], formatted = t[p + 1];
        if (formatted < 4 || p + formatted > length) break;
        size_t q = p + formatted;
        while (q + 1 < length && (t[q] != 0 || t[q + 1] != 0)) q++;
        if (q + 1 >= length) break;
        out.insert(out.end(), t.begin() + (long)p, t.begin() + (long)(p + formatted));
        for (size_t a = p + formatted; a < q + 1;) {  // each string with its NUL
            size_t e = a;
            while (t[e] != 0) e++;
            std::string cp850;
            if (utf8_to_cp850(&t[a], e - a, &cp850)) {
                out.insert(out.end(), cp850.begin(), cp850.end());
            } else {
                out.insert(out.end(), t.begin() + (long)a, t.begin() + (long)e);
            }
            out.push_back(0);
            a = e + 1;
        }
        out.push_back(0);  // the second NUL of the set (the first ended its last string)
        p = q + 2;
        if (type == 127) break;
    }
    out.insert(out.end(), t.begin() + (long)p, t.begin() + (long)length);
    return out;
}

// Both checksums of a 2.x entry point: the "_DMI_" part's, then the whole one's.
void fix_checksums(std::vector<uint8_t>& ep) {
    fix_checksum(ep, SMBIOS_EP_INTERMEDIATE_CHECKSUM, SMBIOS_EP_INTERMEDIATE_ANCHOR, SMBIOS_EP_INTERMEDIATE_LENGTH);
    fix_checksum(ep, SMBIOS_EP_CHECKSUM, 0, ep.size());
}

std::vector<uint8_t> entry_point_2x(uint8_t major, uint8_t minor, const Walk& w, uint32_t address) {
    std::vector<uint8_t> e(EP2_LENGTH, 0);
    std::memcpy(e.data(), "_SM_", 4);
    e[SMBIOS_EP_LENGTH] = EP2_LENGTH;
    e[SMBIOS_EP_MAJOR_VERSION] = major;
    e[SMBIOS_EP_MINOR_VERSION] = minor;
    put_le16(&e[SMBIOS_EP_MAX_STRUCTURE], (uint16_t)w.largest);
    std::memcpy(&e[SMBIOS_EP_INTERMEDIATE_ANCHOR], "_DMI_", 5);
    put_le16(&e[SMBIOS_EP_TABLE_LENGTH], (uint16_t)w.length);
    put_le32(&e[SMBIOS_EP_TABLE_ADDRESS], address);
    put_le16(&e[SMBIOS_EP_STRUCTURE_COUNT], (uint16_t)w.count);
    e[SMBIOS_EP_BCD_REVISION] = (major < 10 && minor < 10) ? (uint8_t)(major << 4 | minor) : 0;
    fix_checksums(e);
    return e;
}

// The entry point takes the place of the first "_SM_" anchor the ROM image
// holds: the firmware's own, or on UEFI firmware with a compatibility module
// the legacy copy of a table other than the one Linux exports. A program
// takes the first valid anchor, so it then finds this one. Without an
// anchor in the ROM it goes into free space.
void place_entry_point(Machine& m, const std::vector<uint8_t>& ep) {
    uint32_t at = paragraph_holding(m, {'_', 'S', 'M', '_'});
    if (!at) at = free_paragraph(m, (uint32_t)ep.size());
    if (at) put_bytes(m, at, ep);
}

void put_table(Machine& m, uint32_t at, const std::vector<uint8_t>& table, size_t length) {
    const size_t n = std::min(table.size(), length);
    put_bytes(m, at, std::vector<uint8_t>(table.begin(), table.begin() + (long)n));
}

bool below_1mb(uint64_t address, size_t length) { return address < PC_ONE_MB && length <= PC_ONE_MB - address; }

// The entry point with its table length and checksums for a table of the new length.
std::vector<uint8_t> with_table(std::vector<uint8_t> ep, uint32_t address, size_t length) {
    put_le16(&ep[SMBIOS_EP_TABLE_LENGTH], (uint16_t)length);
    put_le32(&ep[SMBIOS_EP_TABLE_ADDRESS], address);
    fix_checksums(ep);
    return ep;
}

void from_entry_point_2x(Machine& m, std::vector<uint8_t> ep, const std::vector<uint8_t>& firmware_table) {
    const uint8_t declared = ep[SMBIOS_EP_LENGTH];
    ep.resize(declared >= EP2_LENGTH && declared <= ep.size() ? declared : EP2_LENGTH);
    const uint32_t length = le16(&ep[SMBIOS_EP_TABLE_LENGTH]);
    const uint32_t address = le32(&ep[SMBIOS_EP_TABLE_ADDRESS]);
    if (length == 0 || firmware_table.empty()) {
        place_entry_point(m, ep);
        return;
    }
    const std::vector<uint8_t> table = strings_to_cp850(firmware_table, length);
    // Converted strings shorten the table; the length word then follows it.
    const uint32_t converted = (uint32_t)(length - (std::min<size_t>(length, firmware_table.size()) - table.size()));
    if (below_1mb(address, length)) {
        // Nothing to move: the table stays where the firmware put it.
        put_table(m, address, table, converted);
        place_entry_point(m, converted == length ? ep : with_table(ep, address, converted));
        return;
    }
    put_table(m, TABLE_COPY_AT, table, converted);
    place_entry_point(m, with_table(ep, TABLE_COPY_AT, converted));
}

bool from_entry_point_3x(Machine& m, const std::vector<uint8_t>& ep, const std::vector<uint8_t>& firmware_table) {
    if (ep.size() < EP3_LENGTH) return false;
    const std::vector<uint8_t> table = strings_to_cp850(firmware_table, walk_table(firmware_table).length);
    const Walk w = walk_table(table);
    if (w.count == 0 || w.length > MAX_TABLE) return false;
    const uint64_t address = (uint64_t)le32(&ep[0x10]) | (uint64_t)le32(&ep[0x14]) << 32;
    const uint32_t at = below_1mb(address, w.length) ? (uint32_t)address : TABLE_COPY_AT;
    put_table(m, at, table, w.length);
    place_entry_point(m, entry_point_2x(ep[0x07], ep[0x08], w, at));
    return true;
}

// One structure: its formatted area and its strings, numbered from 1.
struct Structure {
    std::vector<uint8_t> formatted;
    std::vector<std::string> strings;

    Structure(uint8_t type, uint8_t length, uint16_t handle) : formatted(length, 0) {
        formatted[0] = type;
        formatted[1] = length;
        put_le16(&formatted[2], handle);
    }
    void text(size_t at, std::string s) {
        s = s.substr(0, s.find('\0'));
        std::string cp850;
        if (utf8_to_cp850((const uint8_t*)s.data(), s.size(), &cp850)) s = cp850;
        s = s.substr(0, MAX_STRING);
        if (s.empty()) return;  // string number 0: none
        strings.push_back(s);
        formatted[at] = (uint8_t)strings.size();
    }
    void append_to(std::vector<uint8_t>& t) const {
        t.insert(t.end(), formatted.begin(), formatted.end());
        for (const std::string& s : strings) {
            t.insert(t.end(), s.begin(), s.end());
            t.push_back(0);
        }
        if (strings.empty()) t.push_back(0);
        t.push_back(0);
    }
};

// Types 0 to 3 and the end marker from /sys/class/dmi/id, zero in the fields
// Linux gives nothing for. A structure is built only when one of its files
// exists and is not empty (firmware without a baseboard structure has no
// board_* files); empty when there is no structure at all.
std::vector<uint8_t> table_from_dmi_id(const HostFs& fs) {
    auto id = [&](const char* name) {
        std::vector<uint8_t> bytes;
        if (!fs.read_file(std::string("/sys/class/dmi/id/") + name, &bytes, 4096)) return std::string();
        std::string s(bytes.begin(), bytes.end());
        return s.substr(0, s.find('\n'));
    };
    Structure bios(0, 0x12, 0x0000);
    bios.text(0x04, id("bios_vendor"));
    bios.text(0x05, id("bios_version"));
    bios.text(0x08, id("bios_date"));
    Structure system(1, 0x08, 0x0100);
    system.text(0x04, id("sys_vendor"));
    system.text(0x05, id("product_name"));
    system.text(0x06, id("product_version"));
    system.text(0x07, id("product_serial"));
    Structure board(2, 0x08, 0x0200);
    board.text(0x04, id("board_vendor"));
    board.text(0x05, id("board_name"));
    board.text(0x06, id("board_version"));
    board.text(0x07, id("board_serial"));
    Structure chassis(3, 0x09, 0x0300);
    chassis.text(0x04, id("chassis_vendor"));
    chassis.text(0x06, id("chassis_version"));
    chassis.text(0x07, id("chassis_serial"));
    chassis.text(0x08, id("chassis_asset_tag"));
    const std::string type = id("chassis_type");
    const unsigned long value = std::strtoul(type.c_str(), nullptr, 10);
    chassis.formatted[0x05] = value <= 0xFF ? (uint8_t)value : 0;
    const bool chassis_given = !type.empty() || !chassis.strings.empty();
    std::vector<uint8_t> t;
    for (const Structure* s : {&bios, &system, &board, &chassis}) {
        if (!s->strings.empty() || (s == &chassis && chassis_given)) s->append_to(t);
    }
    if (t.empty()) return {};
    Structure(127, 0x04, 0x7F00).append_to(t);
    return t;
}

}  // namespace

bool smbios_from_tables(Machine& m, const std::vector<uint8_t>& ep, const std::vector<uint8_t>& table) {
    if (ep.size() >= EP2_LENGTH && std::memcmp(ep.data(), "_SM_", 4) == 0) {
        from_entry_point_2x(m, ep, table);
        return true;
    }
    return ep.size() >= 5 && std::memcmp(ep.data(), "_SM3_", 5) == 0 && from_entry_point_3x(m, ep, table);
}

void host_smbios(Machine& m, const HostFs& fs) {
    std::vector<uint8_t> ep, table;
    if (fs.read_file("/sys/firmware/dmi/tables/smbios_entry_point", &ep, 0x100) &&
        fs.read_file("/sys/firmware/dmi/tables/DMI", &table, 1 << 20) && smbios_from_tables(m, ep, table)) {
        m.host_sources["smbios"] = "dmi_tables";
        return;
    }
    std::vector<uint8_t> built = table_from_dmi_id(fs);
    if (built.empty()) return;
    const Walk w = walk_table(built);
    put_table(m, TABLE_COPY_AT, built, w.length);
    place_entry_point(m, entry_point_2x(2, 0, w, TABLE_COPY_AT));
    m.host_sources["smbios"] = "dmi_id";
}

}  // namespace host
