// Code page 850, the character set of the program's texts, against Unicode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace emu {

extern const uint16_t CP850_TO_UNICODE[256];
extern const uint16_t CP850_GLYPH[256];

std::string cp850_to_utf8(const char* s, size_t n);
void append_utf8(std::string& out, uint32_t codepoint);
// The code page 850 byte of a Unicode character, or -1 when it has none.
int unicode_to_cp850(uint32_t codepoint);

}  // namespace emu
