// Reads of physical memory below 1 MB and of I/O ports, shared by the probes.
#pragma once
#include <cstdint>

uint8_t phys_read_byte(uint32_t addr);
uint16_t phys_read_word(uint32_t addr);
uint32_t phys_read_dword(uint32_t addr);
int phys_equals(uint32_t addr, const void* bytes, uint32_t n);
int phys_checksum_ok(uint32_t addr, uint32_t n);
uint8_t port_read_byte(uint16_t port);
// 1 when the port answers a read (always on a PC; see realmode_port_answers).
int port_readable(uint16_t port);

// The first address from `first` on, in steps of `step` up to and including
// `last`, where the n bytes of `bytes` (1 to 128) lie; PHYS_NOT_FOUND when
// none. Memory comes over the seam a small window at a time, so a search
// through a whole segment needs no segment-sized buffer.
constexpr uint32_t PHYS_NOT_FOUND = 0xFFFFFFFFu;
uint32_t phys_find(uint32_t first, uint32_t last, uint32_t step, const void* bytes, uint32_t n);
