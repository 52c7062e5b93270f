// DOS text mode's line ends: every LF goes out as CR LF. The file services'
// text streams and the --report output both write lines this way.
#pragma once
#include <cstddef>

namespace emu {

// Copies in[0, n) into out (room bytes, at least 2) with each LF as CR LF, as
// far as both go; returns the bytes written, *taken the bytes of in used.
inline size_t dos_text_line_ends(const char* in, size_t n, char* out, size_t room, size_t* taken) {
    size_t w = 0, r = 0;
    while (r < n && w + 2 <= room) {
        char c = in[r++];
        if (c == '\n') out[w++] = '\r';
        out[w++] = c;
    }
    *taken = r;
    return w;
}

}  // namespace emu
