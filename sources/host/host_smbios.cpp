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
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sources/host/host_smbios.h"

#include "sources/host/host.h"
#include "sources/host/host_bios_area.h"

namespace host {

namespace {

constexpr size_t EP2_LENGTH = 0x1F;
constexpr size_t EP3_LENGTH = 0x18;
constexpr size_t MAX_TABLE = 0xFFFF;      // the length word of a 2.x entry point
constexpr size_t MAX_STRING = 255;        // longer DMI texts are cut (no firmware has them)

uint32_t le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | b[at + (size_t)i];
    return v;
}

void put_le(std::vector<uint8_t>& b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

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

std::vector<uint8_t> entry_point_2x(uint8_t major, uint8_t minor, const Walk& w, uint32_t address) {
    std::vector<uint8_t> e(EP2_LENGTH, 0);
    std::memcpy(e.data(), "_SM_", 4);
    e[0x05] = EP2_LENGTH;
    e[0x06] = major;
    e[0x07] = minor;
    put_le(e, 0x08, w.largest, 2);
    std::memcpy(&e[0x10], "_DMI_", 5);
    put_le(e, 0x16, (uint32_t)w.length, 2);
    put_le(e, 0x18, address, 4);
    put_le(e, 0x1C, w.count, 2);
    e[0x1E] = (major < 10 && minor < 10) ? (uint8_t)(major << 4 | minor) : 0;  // BCD revision
    fix_checksum(e, 0x15, 0x10, 0x0F);
    fix_checksum(e, 0x04, 0, EP2_LENGTH);
    return e;
}

// The entry point goes where the ROM image holds the firmware's own, so that
// the program cannot find that one first; otherwise into free space.
void place_entry_point(Machine& m, const std::vector<uint8_t>& firmware_ep, const std::vector<uint8_t>& ep) {
    uint32_t at = paragraph_holding(m, firmware_ep);
    if (!at) at = free_paragraph(m, (uint32_t)ep.size());
    if (at) put_bytes(m, at, ep);
}

void put_table(Machine& m, uint32_t at, const std::vector<uint8_t>& table, size_t length) {
    const size_t n = std::min(table.size(), length);
    put_bytes(m, at, std::vector<uint8_t>(table.begin(), table.begin() + (long)n));
}

bool below_1mb(uint64_t address, size_t length) { return address < ONE_MB && length <= ONE_MB - address; }

void from_entry_point_2x(Machine& m, std::vector<uint8_t> ep, const std::vector<uint8_t>& table) {
    ep.resize(ep[0x05] >= EP2_LENGTH && ep[0x05] <= ep.size() ? ep[0x05] : EP2_LENGTH);
    const uint32_t length = le(ep, 0x16, 2);
    const uint32_t address = le(ep, 0x18, 4);
    if (length == 0 || table.empty() || below_1mb(address, length)) {
        // Nothing to move: the table stays where the firmware put it.
        if (length && below_1mb(address, length)) put_table(m, address, table, length);
        place_entry_point(m, ep, ep);
        return;
    }
    put_table(m, TABLE_COPY_AT, table, length);
    std::vector<uint8_t> copy = ep;
    put_le(copy, 0x18, TABLE_COPY_AT, 4);
    fix_checksum(copy, 0x15, 0x10, 0x0F);
    fix_checksum(copy, 0x04, 0, copy.size());
    place_entry_point(m, ep, copy);
}

bool from_entry_point_3x(Machine& m, const std::vector<uint8_t>& ep, const std::vector<uint8_t>& table) {
    if (ep.size() < EP3_LENGTH) return false;
    const Walk w = walk_table(table);
    if (w.count == 0 || w.length > MAX_TABLE) return false;
    const uint64_t address = (uint64_t)le(ep, 0x10, 4) | (uint64_t)le(ep, 0x14, 4) << 32;
    const uint32_t at = below_1mb(address, w.length) ? (uint32_t)address : TABLE_COPY_AT;
    put_table(m, at, table, w.length);
    place_entry_point(m, {}, entry_point_2x(ep[0x07], ep[0x08], w, at));
    return true;
}

// One structure: its formatted area and its strings, numbered from 1.
struct Structure {
    std::vector<uint8_t> formatted;
    std::vector<std::string> strings;

    Structure(uint8_t type, uint8_t length, uint16_t handle) : formatted(length, 0) {
        formatted[0] = type;
        formatted[1] = length;
        put_le(formatted, 2, handle, 2);
    }
    void text(size_t at, std::string s) {
        s = s.substr(0, std::min(s.find('\0'), MAX_STRING));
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

// Types 0 to 3 and the end marker from /sys/class/dmi/id, with empty strings
// and zero fields where Linux gave nothing; empty when it gave nothing at all.
std::vector<uint8_t> table_from_dmi_id(const HostFs& fs) {
    bool any = false;
    auto id = [&](const char* name) {
        std::vector<uint8_t> bytes;
        if (!fs.read_file(std::string("/sys/class/dmi/id/") + name, &bytes, 4096)) return std::string();
        any = true;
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
    if (!any) return {};
    std::vector<uint8_t> t;
    for (const Structure* s : {&bios, &system, &board, &chassis}) s->append_to(t);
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
        fs.read_file("/sys/firmware/dmi/tables/DMI", &table, 1 << 20) && smbios_from_tables(m, ep, table))
        return;
    std::vector<uint8_t> built = table_from_dmi_id(fs);
    if (built.empty()) return;
    const Walk w = walk_table(built);
    put_table(m, TABLE_COPY_AT, built, w.length);
    place_entry_point(m, {}, entry_point_2x(2, 0, w, TABLE_COPY_AT));
}

}  // namespace host
