// The one reader of this machine's physical memory: what a real-mode program
// reads directly from the first megabyte, taken once through /dev/mem when
// this process may read it (root, and a kernel that allows the first
// megabyte), and nothing else.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sources/host/host_fs.h"

namespace host {

constexpr uint32_t BIOS_SEGMENT = 0xF0000;  // F0000h-FFFFFh: ROM image, date stamp, model byte
constexpr uint32_t BIOS_SEGMENT_SIZE = 0x10000;
constexpr uint32_t BDA_ADDRESS = 0x400;     // 400h-4FFh: the BIOS data area
constexpr uint32_t BDA_SIZE = 0x100;

struct LowMemory {
    bool rom_read = false;
    std::vector<uint8_t> rom;            // BIOS_SEGMENT_SIZE bytes when rom_read
    bool bda_read = false;
    std::array<uint8_t, BDA_SIZE> bda{};
};

LowMemory read_low_memory(const HostFs& fs);

}  // namespace host
