// How a PC and DOS store the plainest data: values in memory low byte first,
// and letters whose case DOS folds. The program, the emulated PC and the
// machine sources read and write with these.
#pragma once
#include <cstdint>

// Upper case as DOS compares names and keys: only a-z fold; every other
// byte, the accented letters of a code page too, stays as it is.
constexpr char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// Words and double words in memory, low byte first.
constexpr uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
constexpr uint32_t le32(const uint8_t* p) { return (uint32_t)le16(p) | (uint32_t)le16(p + 2) << 16; }
inline void put_le16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, (uint16_t)v);
    put_le16(p + 2, (uint16_t)(v >> 16));
}
