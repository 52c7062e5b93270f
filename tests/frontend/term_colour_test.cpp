// The colours of the designs on real terminals: on 256, 16 and 8 colours
// every attribute a design uses stays visible and distinct from the others.
#include "frontend/term_colour.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using frontend::term_look;
using frontend::TermLook;

// The sixteen colours of a VGA's DAC in colour text (6-bit values); design 0
// turns brown into orange (3Fh, 21h, 08h).
struct Dac {
    uint8_t rgb[16][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
        {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
        {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
        {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
    };
    explicit Dac(bool orange) {
        if (orange) rgb[6][0] = 0x3F, rgb[6][1] = 0x21, rgb[6][2] = 0x08;
    }
    TermLook look(uint8_t attr, int colours, bool dim) const {
        return term_look(rgb[attr & 0x0F], rgb[(attr >> 4) & 0x07], colours, dim);
    }
};

}  // namespace

TEST(TermColour, DesignAttributesVisibleAndDistinct) {
    struct Design {
        const char* name;
        bool orange;
        uint8_t attrs[4];
        int count;
    } designs[] = {
        {"Orvendal Dark", true, {0x07, 0x08, 0x06, 0x60}, 4},
        {"Standard DOS", false, {0x17, 0x1F, 0x70}, 3},
        {"Schwarz-Weiss", false, {0x07, 0x0F, 0x70}, 3},
    };
    struct Terminal {
        int colours;
        bool dim;
    } terminals[] = {{256, true}, {16, true}, {8, true}, {8, false}, {0, true}};
    for (const Design& d : designs) {
        Dac dac(d.orange);
        for (const Terminal& t : terminals) {
            TermLook looks[4];
            for (int i = 0; i < d.count; i++) {
                looks[i] = dac.look(d.attrs[i], t.colours, t.dim);
                // Without colours (vt100, xterm-mono) bold, dim and reverse tell the cells apart.
                if (t.colours > 0) {
                    EXPECT_NE(looks[i].fg, looks[i].bg) << d.name << " " << t.colours << " colours, dim " << t.dim
                                                        << ": attribute " << std::hex << (int)d.attrs[i];
                }
                for (int j = 0; j < i; j++)
                    EXPECT_FALSE(looks[i] == looks[j]) << d.name << " " << t.colours << " colours, dim " << t.dim
                                                       << ": " << std::hex << (int)d.attrs[i] << " as "
                                                       << (int)d.attrs[j];
            }
        }
    }
}

TEST(TermColour, NearestBasicColours) {
    Dac dark(true), plain(false);
    // The orange bar and highlight of the dark design stay brown/yellow (3), never red.
    for (int colours : {8, 16}) {
        EXPECT_EQ(dark.look(0x60, colours, true).bg, 3) << colours;
        EXPECT_EQ(dark.look(0x60, colours, true).fg, 0) << colours;
        EXPECT_EQ(dark.look(0x06, colours, true).fg, 3) << colours;
    }
    // Frame lines: dark grey where there is one, else dim grey, else blue;
    // never bold black, which is invisible where bold does not brighten.
    EXPECT_EQ(dark.look(0x08, 16, true).fg, 8);
    TermLook dim = dark.look(0x08, 8, true);
    EXPECT_TRUE(dim.fg == 7 && dim.dim && !dim.bold);
    EXPECT_EQ(dark.look(0x08, 8, false).fg, 4);
    // Bright colours on eight: the base colour in bold.
    TermLook white = plain.look(0x1F, 8, true);
    EXPECT_TRUE(white.fg == 7 && white.bg == 4 && white.bold);
    EXPECT_EQ(plain.look(0x1F, 16, true).fg, 15);
    // A bright colour on its own base stays readable.
    TermLook same = plain.look(0x7F, 8, false);
    EXPECT_NE(same.fg, same.bg);
    // 256 colours: the DAC's orange itself (xterm 208).
    EXPECT_EQ(dark.look(0x60, 256, true).bg, 208);
    // No colours: the bar in reverse video, highlights bold.
    EXPECT_TRUE(plain.look(0x70, 0, false).reverse);
    EXPECT_TRUE(plain.look(0x0F, 0, false).bold);
}
