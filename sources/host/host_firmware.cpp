#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sources/host/host.h"
#include "sources/host/host_firmware.h"

// The BIOS segment and the SMBIOS 2.x structures of the running machine.
//
// When /dev/mem can be read, the real F0000h-FFFFFh (ROM image, date stamp,
// model byte, whatever entry points the firmware left there) and the BIOS
// data area 400h-4FFh are copied from it, read-only, and nothing else.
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

constexpr uint32_t F_SEGMENT = 0xF0000;
constexpr uint32_t ONE_MB = 0x100000;

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool copy_from_dev_mem(Machine& m, uint32_t from, uint32_t length) {
    int fd = open("/dev/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<uint8_t> buf(length);
    ssize_t n = pread(fd, buf.data(), length, (off_t)from);
    close(fd);
    if (n != (ssize_t)length) return false;
    std::memcpy(&m.at(from), buf.data(), length);
    return true;
}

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

void place_smbios_from(Machine& m, const std::string& entry_point_file, const std::string& table_file) {
    std::vector<uint8_t> ep = read_file(entry_point_file.c_str());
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
    std::vector<uint8_t> table = read_file(table_file.c_str());
    size_t n = table.size() < table_length ? table.size() : table_length;
    if (n) std::memcpy(&m.at(table_address), table.data(), n);
}

void host_firmware(Machine& m) {
    copy_from_dev_mem(m, F_SEGMENT, ONE_MB - F_SEGMENT);
    copy_from_dev_mem(m, 0x400, 0x100);
    place_smbios_from(m, "/sys/firmware/dmi/tables/smbios_entry_point", "/sys/firmware/dmi/tables/DMI");
}

}  // namespace emu::host
