#include "frontend/term_colour.h"

#include <algorithm>
#include <cstdlib>

namespace frontend {

namespace {

// Canonical RGB of the sixteen colours of an ANSI terminal (VGA values).
const int ANSI16[16][3] = {
    {0, 0, 0},       {170, 0, 0},     {0, 170, 0},    {170, 85, 0},   {0, 0, 170},     {170, 0, 170},
    {0, 170, 170},   {170, 170, 170}, {85, 85, 85},   {255, 85, 85},  {85, 255, 85},   {255, 255, 85},
    {85, 85, 255},   {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

int dist2(const int a[3], const int b[3]) {
    int d = 0;
    for (int i = 0; i < 3; i++) d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

// The nearest of the sixteen colours of the same hue. Plain distance would
// make the orange of the dark design light red; the hue (which channels are
// at least half of the strongest) keeps it in the brown/yellow family.
int nearest16(const int c[3]) {
    int mx = c[0] > c[1] ? c[0] : c[1];
    if (c[2] > mx) mx = c[2];
    if (2 * mx < 85) return 0;
    int hue = 0;
    for (int i = 0; i < 3; i++)
        if (2 * c[i] >= mx) hue |= 1 << i;
    int cand[3] = {hue, hue + 8, -1};
    if (hue == 7) cand[0] = 7, cand[1] = 15, cand[2] = 8;
    int best = cand[0];
    for (int k : cand)
        if (k >= 0 && dist2(c, ANSI16[k]) < dist2(c, ANSI16[best])) best = k;
    return best;
}

// Nearest entry of the xterm 256-colour cube and grey ramp (16..255).
int nearest256(const int c[3]) {
    static const int level[6] = {0, 95, 135, 175, 215, 255};
    auto idx = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; i++)
            if (std::abs(v - level[i]) < std::abs(v - level[best])) best = i;
        return best;
    };
    int ri = idx(c[0]), gi = idx(c[1]), bi = idx(c[2]);
    int cube_rgb[3] = {level[ri], level[gi], level[bi]};
    int grey = (c[0] + c[1] + c[2]) / 3;
    int gidx = grey < 8 ? 0 : grey > 238 ? 23 : (grey - 8 + 5) / 10;
    int gv = 8 + 10 * gidx;
    int grey_rgb[3] = {gv, gv, gv};
    return dist2(c, grey_rgb) < dist2(c, cube_rgb) ? 232 + gidx : 16 + 36 * ri + 6 * gi + bi;
}

}  // namespace

TermLook term_look(const uint8_t fg6[3], const uint8_t bg6[3], int colours, bool dim_with_colour) {
    int fg[3], bg[3];
    for (int i = 0; i < 3; i++) fg[i] = fg6[i] * 255 / 63, bg[i] = bg6[i] * 255 / 63;
    TermLook t;
    if (colours < 8) {
        int lf = fg[0] + fg[1] + fg[2], lb = bg[0] + bg[1] + bg[2];
        t.reverse = lb > lf;
        // Bright text, and any coloured text (a design's highlight, such as
        // brown 06h), stands out in bold; grey text is the normal text.
        int hi = std::max(fg[0], std::max(fg[1], fg[2])), lo = std::min(fg[0], std::min(fg[1], fg[2]));
        t.bold = lf > 3 * 170 || hi - lo > 64;
        // Dark grey (frame lines) is dim where the terminal has it.
        t.dim = !t.bold && !t.reverse && lf > 0 && lf <= 3 * 85;
        return t;
    }
    if (colours >= 256) {
        t.fg = (short)nearest256(fg);
        t.bg = (short)nearest256(bg);
        return t;
    }
    int f = nearest16(fg), b = nearest16(bg);
    if (colours >= 16) {
        t.fg = (short)f, t.bg = (short)b;
    } else {
        // Eight colours: bright ones are bold, which not every terminal
        // brightens. Dark grey would be bold black, invisible there: it becomes
        // dim grey, or blue where dim and colours do not mix.
        t.bg = (short)(b & 7);
        if (f == 8) {
            if (dim_with_colour) t.fg = 7, t.dim = true;
            else t.fg = 4;
        } else {
            t.fg = (short)(f & 7);
            t.bold = f >= 8;
        }
    }
    // Different colours never vanish into each other.
    if (t.fg == t.bg && (f != b || fg[0] != bg[0] || fg[1] != bg[1] || fg[2] != bg[2])) {
        bool light_bg = b == 7 || b == 3 || b == 6 || b >= 9;
        t.fg = light_bg ? 0 : (colours >= 16 ? 15 : 7);
        t.dim = false;
    }
    return t;
}

}  // namespace frontend
