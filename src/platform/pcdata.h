// How a PC and DOS store the plainest data: values in memory low byte first,
// letters whose case DOS folds, and where the BIOS keeps its fixed facts.
// The program, the emulated PC and the machine sources read and write with these.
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

// Real mode reaches the first megabyte; the BIOS's ROM image fills its last
// 64 KB segment, which every PC BIOS ends with a far jump at FFFF0h (the reset
// entry), its date stamp "MM/DD/YY" at FFFF5h and the model byte at FFFFEh.
constexpr uint32_t PC_ONE_MB = 0x100000;
constexpr uint32_t PC_BIOS_SEGMENT = 0xF0000;
constexpr uint32_t PC_BIOS_SEGMENT_SIZE = 0x10000;
constexpr uint32_t PC_BIOS_RESET_ENTRY = 0xFFFF0;
constexpr uint32_t PC_BIOS_DATE_STAMP = 0xFFFF5;
constexpr uint32_t PC_BIOS_DATE_LENGTH = 8;
constexpr uint32_t PC_BIOS_MODEL_BYTE = 0xFFFFE;

// The EFLAGS bits whose toggling tells processors apart: AC (alignment check)
// exists from the 486 on, ID (the CPUID instruction) from later 486s on.
constexpr uint32_t PC_EFLAGS_AC = 1u << 18;
constexpr uint32_t PC_EFLAGS_ID = 1u << 21;

// The text mode the program draws on: 80 columns, 25 rows.
constexpr uint8_t PC_TEXT_COLS = 80;
constexpr uint8_t PC_TEXT_ROWS = 25;
