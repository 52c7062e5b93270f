/*
 * Builds wider reads, comparisons, checksums and a pattern search on the byte and block reads of
 * the real-mode seam, which also does the wrapping at 1 MB. The search keeps its bytes in one
 * static window, valid only until the next refill.
 */
#include "platform/physmem.h"

#include <cstring>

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

// The sum is kept to 8 bits, so F0h and 10h add up to 0 and pass; n = 0 passes too.
int phys_checksum_ok(uint32_t addr, uint32_t n) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n; i++) sum = (uint8_t)(sum + phys_read_byte(addr + i));
    return sum == 0 ? 1 : 0;
}

uint8_t port_read_byte(uint16_t port) { return realmode_port_in(port); }
int port_readable(uint16_t port) { return realmode_port_answers(port); }


namespace {
constexpr uint32_t WINDOW = 512;  // a window holds the last n - 1 bytes of the one before
uint8_t g_window[WINDOW];
}  // namespace

uint32_t phys_find(uint32_t first, uint32_t last, uint32_t step, const void* bytes, uint32_t n) {
    const uint8_t* b = (const uint8_t*)bytes;
    if (n == 0 || n > WINDOW / 4 || step == 0 || first > last) return PHYS_NOT_FOUND;
    uint32_t base = first, have = 0;  // g_window holds `have` bytes from `base` on
    for (uint32_t a = first;;) {
        // have starts at 0, so the first pass fills the window; later only a candidate running
        // past its end does.
        if (a + n > base + have) {
            base = a;
            // Counts up to the end of the last candidate: at a = last just n bytes are left to
            // read.
            const uint32_t rest = last - a + n;
            have = rest < WINDOW ? rest : WINDOW;
            realmode_mem_read(base, g_window, have);
        }
        const uint8_t* w = g_window + (a - base);
        if (step == 1) {
            // Every start in the window at once: the first byte by memchr.
            const uint32_t starts = have - n + 1 - (a - base);
            const uint8_t* hit = (const uint8_t*)std::memchr(w, b[0], starts);
            while (hit && std::memcmp(hit, b, n) != 0) {
                const uint32_t left = starts - (uint32_t)(hit + 1 - w);
                hit = left ? (const uint8_t*)std::memchr(hit + 1, b[0], left) : nullptr;
            }
            if (hit) return base + (uint32_t)(hit - g_window);
            if (base + have - n >= last) return PHYS_NOT_FOUND;
            // With n = 4 a full window holds 509 starts; the next begins at base + 509 and repeats
            // 3 bytes, so a match across the border is found.
            a = base + have - n + 1;
            continue;
        }
        if (std::memcmp(w, b, n) == 0) return a;
        // Compared as a distance, so a can neither pass last nor wrap around.
        if (last - a < step) return PHYS_NOT_FOUND;
        a += step;
    }
}
