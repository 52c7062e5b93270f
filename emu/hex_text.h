// Hex digits in text (lspci dumps, profile values, sysfs ids), read the same
// way by every reader of the machine model.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace emu {

// The value of one hex digit, or -1.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly n hex digits at s[pos]; advances pos.
inline bool hex_field(std::string_view s, size_t& pos, unsigned n, uint32_t* v) {
    if (pos + n > s.size()) return false;
    uint32_t x = 0;
    for (unsigned i = 0; i < n; i++) {
        int d = hex_digit(s[pos + i]);
        if (d < 0) return false;
        x = x << 4 | (uint32_t)d;
    }
    pos += n;
    *v = x;
    return true;
}

}  // namespace emu
