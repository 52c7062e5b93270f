// Reading the emulated text screen in tests: characters and attributes of
// the active mode's page 0.
#pragma once
#include <cstdint>
#include <string>

#include "emu/machine.h"
#include "emu/video_layout.h"

namespace ui_test {

inline uint32_t cell_addr(emu::Machine& m, int row, int col) {
    return emu::text_buffer(m.at(emu::BDA_VIDEO_MODE)) + 2u * (uint32_t)(row * 80 + col);
}
inline uint8_t ch_at(emu::Machine& m, int row, int col) { return m.at(cell_addr(m, row, col)); }
inline uint8_t attr_at(emu::Machine& m, int row, int col) { return m.at(cell_addr(m, row, col) + 1); }

// The code page 850 characters of a row from col, n cells.
inline std::string row_text(emu::Machine& m, int row, int col = 0, int n = 80) {
    std::string s;
    for (int c = col; c < col + n && c < 80; c++) s += (char)ch_at(m, row, c);
    return s;
}

// True when n cells from (row, col) hold text (padded with blanks to n).
inline std::string padded(const std::string& text, size_t n) {
    std::string s = text;
    s.resize(n, ' ');
    return s;
}

}  // namespace ui_test
