// Code page 850, the character set of the program's texts, against Unicode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace emu {

extern const uint16_t CP850_TO_UNICODE[256];
// The character the VGA font draws for a byte: control bytes are glyphs.
uint16_t cp850_glyph(uint8_t b);

std::string cp850_to_utf8(const char* s, size_t n);
// The same for text bound for a terminal or a pipe: every control byte
// (00h-1Fh, 7Fh) but the line end becomes its code page glyph, so nothing a
// database or the firmware holds can drive the terminal. The line end is LF,
// or CR LF too when keep_cr is set.
std::string cp850_to_utf8_text(const char* s, size_t n, bool keep_cr = false);
void append_cp850_text(std::string& out, const char* s, size_t n, bool keep_cr = false);
void append_utf8(std::string& out, uint32_t codepoint);
// The code page 850 byte of a Unicode character, or -1 when it has none.
int unicode_to_cp850(uint32_t codepoint);

}  // namespace emu
