/*
 * Hands out the bytes of a key script and records what the screen showed before each read. Reading
 * by keystroke and reading by block share one position in the script, and both write the screen
 * first, so the wait numbers count both. The screen is taken straight from emulated video memory,
 * and the same text serves the final state.
 */
#include "key_script.h"

#include <cstdio>

#include "emu/video_layout.h"

namespace dosrun {

std::string text_screen(emu::Machine& m) {
    uint32_t base = emu::text_buffer(m.at(emu::BDA_VIDEO_MODE));
    std::string s;
    for (int pass = 0; pass < 2; pass++) {
        for (int row = 0; row < emu::TEXT_ROWS; row++) {
            for (int col = 0; col < emu::TEXT_COLS; col++) {
                // A cell is a character byte, then its attribute: row 1, column 2 is at offset
                // 164, its attribute at 165.
                uint8_t b = m.at(base + 2u * (uint32_t)(row * emu::TEXT_COLS + col) + (uint32_t)pass);
                if (pass == 0) {
                    s += (char)b;
                } else {
                    static const char HEX[] = "0123456789ABCDEF";
                    s += HEX[b >> 4];
                    s += HEX[b & 15];
                }
            }
            s += '\n';
        }
    }
    return s;
}

void KeyScript::write_screen(emu::Machine& m) {
    waits_++;
    if (screens_ && !screens_cut_) {
        std::string screen = "== key wait " + std::to_string(waits_) + "\n" + text_screen(m);
        // The first screen that does not fit ends the recording, even if a later one would fit, so
        // the file never holds part of a screen.
        if (screens_written_ + screen.size() > SCREENS_LIMIT) {
            screens_cut_ = true;
        } else {
            std::fwrite(screen.data(), 1, screen.size(), screens_);
            std::fflush(screens_);
            screens_written_ += screen.size();
        }
    }
}

size_t KeyScript::take(emu::Machine& m, uint8_t* dst, size_t n) {
    write_screen(m);
    size_t k = 0;
    while (k < n && pos_ < keys_.size()) dst[k++] = (uint8_t)keys_[pos_++];
    return k;
}

std::string end_state(emu::Machine& m) {
    uint8_t start = m.at(emu::BDA_CURSOR_START), end = m.at(emu::BDA_CURSOR_END);
    // The mask keeps the page within the eight cursor positions the BIOS data area holds.
    uint8_t page = m.at(emu::BDA_ACTIVE_PAGE) & 7;
    uint8_t col = m.at(emu::BDA_CURSOR_POS + 2u * page), row = m.at(emu::BDA_CURSOR_POS + 2u * page + 1);
    uint8_t dac = m.video.palette[6];
    char line[128];
    std::snprintf(line, sizeof line, "cursor %02X %02X%s at %u,%u; palette 6: DAC %02Xh %02X %02X %02X\n", start, end,
                  (start & 0x20) ? " hidden" : "", row, col, dac, m.video.dac[dac][0], m.video.dac[dac][1],
                  m.video.dac[dac][2]);
    return "== end\n" + text_screen(m) + line;
}

uint16_t KeyScript::next_keystroke(emu::Machine& m) {
    write_screen(m);
    if (pos_ >= keys_.size()) {
        exhausted_ = true;
        out_of_keys_();
        return 0x011B;  // never seen: the run has stopped
    }
    uint8_t b = (uint8_t)keys_[pos_++];
    // The scan code goes into the high byte: 00h 3Bh returns 3B00h. A prefix that is the script's
    // last byte is returned alone.
    if ((b == 0x00 || b == 0xE0) && pos_ < keys_.size()) return (uint16_t)((uint8_t)keys_[pos_++] << 8 | b);
    return b;
}

}  // namespace dosrun
