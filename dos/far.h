// Copies between the program's data segment and any memory below 1 MB
// (wrapping at 1 MB): to_far writes n bytes of near to phys, else reads them.
#pragma once
#include <cstdint>

void far_copy(uint32_t phys, void* near, uint32_t n, bool to_far);

// One 32-bit word at seg:off (off at most FFFCh), read or written in place:
// what a table in a DOS memory block needs for each of its slots.
uint32_t far_read32(uint16_t seg, uint16_t off);
void far_write32(uint16_t seg, uint16_t off, uint32_t v);
