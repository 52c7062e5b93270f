#include "platform/physmem.h"

#include "platform/realmode.h"

uint8_t phys_read_byte(uint32_t addr) { return realmode_mem_byte(addr); }

uint16_t phys_read_word(uint32_t addr) {
    return (uint16_t)(phys_read_byte(addr) | ((uint16_t)phys_read_byte(addr + 1u) << 8));
}

uint32_t phys_read_dword(uint32_t addr) {
    return (uint32_t)phys_read_word(addr) | ((uint32_t)phys_read_word(addr + 2u) << 16);
}

int phys_equals(uint32_t addr, const void* bytes, uint32_t n) {
    const uint8_t* b = (const uint8_t*)bytes;
    for (uint32_t i = 0; i < n; i++) {
        if (phys_read_byte(addr + i) != b[i]) return 0;
    }
    return 1;
}

int phys_checksum_ok(uint32_t addr, uint32_t n) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n; i++) sum = (uint8_t)(sum + phys_read_byte(addr + i));
    return sum == 0 ? 1 : 0;
}

uint8_t port_read_byte(uint16_t port) { return realmode_port_in(port); }

void phys_read_block(uint32_t addr, void* dst, uint32_t n) { realmode_mem_read(addr, dst, n); }
