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

constexpr uint32_t BDA_ADDRESS = 0x400;     // 400h-4FFh: the BIOS data area
constexpr uint32_t BDA_SIZE = 0x100;

// rom_read and bda_read are set only for what a legacy BIOS left there. On
// UEFI firmware without a compatibility module the segment is erased flash
// (FFh) or unused memory (00h) and the data area stays zero; such reads are
// dropped, and host mode builds those parts as it does without /dev/mem.
struct LowMemory {
    bool rom_read = false;
    std::vector<uint8_t> rom;            // PC_BIOS_SEGMENT_SIZE bytes when rom_read
    bool bda_read = false;
    std::array<uint8_t, BDA_SIZE> bda{};
    bool rom_dropped = false;            // read, but no legacy BIOS image
    bool bda_dropped = false;            // read, but left empty by the firmware
};

// A legacy BIOS image: what every PC BIOS has in its last paragraph, a far
// jump (EAh) at FFFF0h and a date stamp "MM/DD/YY" at FFFF5h. One byte is not
// enough: UEFI builds and qboot end the segment with a reset vector of their
// own (near jumps and NOPs), whose FFFFEh can hold anything.
bool legacy_bios_image(const std::vector<uint8_t>& segment);
// A data area a BIOS filled: an equipment word or a memory size at 40:10h, 40:13h.
bool bda_filled(const std::array<uint8_t, BDA_SIZE>& bda);

LowMemory read_low_memory(const HostFs& fs);

}  // namespace host
