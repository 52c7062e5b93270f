// How a colour of the emulated VGA (a DAC entry) shows on a real terminal:
// the nearest of its 256, 16 or 8 colours, or bold and reverse video on a
// terminal without colours.
#pragma once
#include <cstdint>

namespace frontend {

struct TermLook {
    short fg = -1, bg = -1;  // terminal colour numbers; -1 on a terminal without colours
    bool bold = false, dim = false, reverse = false;
    bool operator==(const TermLook& o) const {
        return fg == o.fg && bg == o.bg && bold == o.bold && dim == o.dim && reverse == o.reverse;
    }
};

// fg and bg are 6-bit DAC values (red, green, blue). colours is what the
// terminal has (0 for none); dim_with_colour tells that it shows dim text
// together with colours.
TermLook term_look(const uint8_t fg[3], const uint8_t bg[3], int colours, bool dim_with_colour);

}  // namespace frontend
