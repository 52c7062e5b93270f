// One register set for every real-mode call: software interrupts, far calls
// with register arguments, and their answers (carry flag included).
#pragma once
#include <cstdint>

struct Regs {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    uint16_t ds, es;
    uint16_t cflag;  // carry flag as the call left it: 0 or 1
};

// Byte and word views of the 32-bit registers, as the 8086 names them.
inline uint8_t reg_lo(uint32_t r) { return (uint8_t)(r & 0xFFu); }
inline uint8_t reg_hi(uint32_t r) { return (uint8_t)((r >> 8) & 0xFFu); }
inline uint16_t reg_x(uint32_t r) { return (uint16_t)(r & 0xFFFFu); }
inline void set_lo(uint32_t& r, uint8_t v) { r = (r & ~0xFFu) | v; }
inline void set_hi(uint32_t& r, uint8_t v) { r = (r & ~0xFF00u) | ((uint32_t)v << 8); }
inline void set_x(uint32_t& r, uint16_t v) { r = (r & ~0xFFFFu) | v; }
