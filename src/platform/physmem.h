// Reads of physical memory below 1 MB and of I/O ports, shared by the probes.
#pragma once
#include <cstdint>

uint8_t phys_read_byte(uint32_t addr);
uint16_t phys_read_word(uint32_t addr);
uint32_t phys_read_dword(uint32_t addr);
int phys_equals(uint32_t addr, const void* bytes, uint32_t n);
int phys_checksum_ok(uint32_t addr, uint32_t n);
uint8_t port_read_byte(uint16_t port);
// A range of n bytes from addr on, copied at once.
void phys_read_block(uint32_t addr, void* dst, uint32_t n);
