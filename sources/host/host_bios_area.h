// Places in the emulated BIOS area (E0000h-FFFFFh) that host mode fills:
// the structures a legacy BIOS would keep there for this machine.
#pragma once
#include <cstdint>
#include <vector>

#include "emu/machine.h"

namespace host {


// E0000h-EFFFFh takes the copy of an SMBIOS table. In the emulated PC nothing
// else is ever placed there: the ROM image read from /dev/mem is only
// F0000h-FFFFFh, the program's data block lies at 70000h and the text buffers
// at B0000h/B8000h. On a PC it is the lower half of a 128 KB system BIOS, so
// firmware tables there are where a real-mode program expects them.
constexpr uint32_t TABLE_COPY_AT = 0xE0000;
constexpr uint32_t TABLE_COPY_SIZE = 0x10000;

// The first paragraph of the F-segment with n bytes that hold nothing (all
// 00h or all FFh, as unused ROM does); 0 when there is none.
uint32_t free_paragraph(const emu::Machine& m, uint32_t n);

// The first paragraph of the F-segment that holds these bytes; 0 when none does.
uint32_t paragraph_holding(const emu::Machine& m, const std::vector<uint8_t>& bytes);

void put_bytes(emu::Machine& m, uint32_t at, const std::vector<uint8_t>& bytes);

// Sets bytes[at] so that the 8-bit sum of bytes[from, from + n) is 0.
void fix_checksum(std::vector<uint8_t>& bytes, size_t at, size_t from, size_t n);

}  // namespace host
