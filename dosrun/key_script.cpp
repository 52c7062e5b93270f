#include "key_script.h"

#include "emu/video_layout.h"

namespace dosrun {

std::string text_screen(emu::Machine& m) {
    uint32_t base = emu::text_buffer(m.at(emu::BDA_VIDEO_MODE));
    std::string s;
    for (int pass = 0; pass < 2; pass++) {
        for (int row = 0; row < emu::TEXT_ROWS; row++) {
            for (int col = 0; col < emu::TEXT_COLS; col++) {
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

uint16_t KeyScript::next_keystroke(emu::Machine& m) {
    waits_++;
    if (screens_ && !screens_cut_) {
        std::string screen = "== key wait " + std::to_string(waits_) + "\n" + text_screen(m);
        if (screens_written_ + screen.size() > SCREENS_LIMIT) {
            screens_cut_ = true;
        } else {
            std::fwrite(screen.data(), 1, screen.size(), screens_);
            std::fflush(screens_);
            screens_written_ += screen.size();
        }
    }
    if (pos_ >= keys_.size()) {
        exhausted_ = true;
        out_of_keys_();
        return 0x011B;  // never seen: the run has stopped
    }
    uint8_t b = (uint8_t)keys_[pos_++];
    if ((b == 0x00 || b == 0xE0) && pos_ < keys_.size()) return (uint16_t)((uint8_t)keys_[pos_++] << 8 | b);
    return b;
}

}  // namespace dosrun
