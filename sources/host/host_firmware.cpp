#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sources/host/host.h"

// The BIOS segment and the SMBIOS 2.x structures of the running machine.
//
// When /dev/mem could be read, the real F0000h-FFFFFh (ROM image, date
// stamp, model byte, whatever entry points the firmware left there) is used.
//
// The SMBIOS entry point Linux exposes in /sys/firmware/dmi/tables: a 2.x
// entry point ("_SM_") is placed in the emulated F-segment at a free
// paragraph (unless that segment already holds the same bytes), and the
// table from .../DMI at the physical address the entry point names, when the
// table ends at or below 1 MB. A table above 1 MB stays out of reach, as it is
// for a real-mode program. A machine with only a 3.x entry point ("_SM3_")
// offers a real-mode program no 2.x entry point, so none is placed.

namespace emu::host {

namespace {

constexpr uint32_t F_SEGMENT = BIOS_SEGMENT;
constexpr uint32_t ONE_MB = 0x100000;

bool all_same(const Machine& m, uint32_t at, uint32_t n, uint8_t value) {
    for (uint32_t i = 0; i < n; i++) {
        if ((*m.mem)[at + i] != value) return false;
    }
    return true;
}

// A paragraph in the F-segment with room for n bytes that nothing uses.
uint32_t free_paragraph(const Machine& m, uint32_t n) {
    for (uint32_t p = F_SEGMENT; p + n <= ONE_MB - 0x10; p += 0x10) {
        if (all_same(m, p, n, 0x00) || all_same(m, p, n, 0xFF)) return p;
    }
    return 0;
}

bool segment_holds(const Machine& m, const std::vector<uint8_t>& ep) {
    for (uint32_t p = F_SEGMENT; p + ep.size() <= ONE_MB; p += 0x10) {
        if (std::memcmp(&(*m.mem)[p], ep.data(), ep.size()) == 0) return true;
    }
    return false;
}

}  // namespace

namespace {

void place_smbios(Machine& m, const HostFs& fs) {
    std::vector<uint8_t> ep;
    fs.read_file("/sys/firmware/dmi/tables/smbios_entry_point", &ep, 0x100);
    if (ep.size() < 0x1F || std::memcmp(ep.data(), "_SM_", 4) != 0) return;
    size_t len = ep[0x05];
    if (len < 0x1F || len > ep.size()) len = ep.size() < 0x20 ? ep.size() : 0x20;
    ep.resize(len);
    if (!segment_holds(m, ep)) {
        uint32_t at = free_paragraph(m, (uint32_t)ep.size());
        if (at == 0) return;
        std::memcpy(&m.at(at), ep.data(), ep.size());
    }

    uint32_t table_length = (uint32_t)(ep[0x16] | (ep[0x17] << 8));
    uint32_t table_address = (uint32_t)ep[0x18] | ((uint32_t)ep[0x19] << 8) | ((uint32_t)ep[0x1A] << 16) |
                             ((uint32_t)ep[0x1B] << 24);
    if (table_address >= ONE_MB || table_length > ONE_MB - table_address) return;
    std::vector<uint8_t> table;
    fs.read_file("/sys/firmware/dmi/tables/DMI", &table, table_length);
    size_t n = table.size() < table_length ? table.size() : table_length;
    if (n) std::memcpy(&m.at(table_address), table.data(), n);
}

}  // namespace

void host_firmware(Machine& m, const HostFs& fs, const LowMemory& low) {
    if (low.rom_read) std::memcpy(&m.at(F_SEGMENT), low.rom.data(), BIOS_SEGMENT_SIZE);
    place_smbios(m, fs);
}

}  // namespace emu::host
