#include "frontend/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "emu/cp850.h"
#include "emu/machine.h"
#include "emu/video_layout.h"

namespace emu {

namespace {

TerminalConsole* g_active = nullptr;
volatile sig_atomic_t g_signal = 0;
bool g_atexit_set = false;

void on_signal(int sig) { g_signal = sig; }

void restore_at_exit() {
    if (g_active) g_active->close();
}

// A signal that arrived: give the terminal back, then die of it as the
// default action would.
[[noreturn]] void leave_on_signal(TerminalConsole* t) {
    int sig = g_signal;
    t->close();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);
}

// Canonical RGB of the sixteen colours of an ANSI terminal (VGA values).
const uint8_t ANSI16[16][3] = {
    {0, 0, 0},       {170, 0, 0},     {0, 170, 0},    {170, 85, 0},   {0, 0, 170},     {170, 0, 170},
    {0, 170, 170},   {170, 170, 170}, {85, 85, 85},   {255, 85, 85},  {85, 255, 85},   {255, 255, 85},
    {85, 85, 255},   {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

int dist2(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

int nearest16(int r, int g, int b) {
    int best = 0, bd = 1 << 30;
    for (int i = 0; i < 16; i++) {
        int d = dist2(r, g, b, ANSI16[i][0], ANSI16[i][1], ANSI16[i][2]);
        if (d < bd) bd = d, best = i;
    }
    return best;
}

// Nearest entry of the xterm 256-colour cube and grey ramp (16..255).
int nearest256(int r, int g, int b) {
    static const int level[6] = {0, 95, 135, 175, 215, 255};
    auto idx = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; i++)
            if (std::abs(v - level[i]) < std::abs(v - level[best])) best = i;
        return best;
    };
    int ri = idx(r), gi = idx(g), bi = idx(b);
    int cube = 16 + 36 * ri + 6 * gi + bi;
    int dc = dist2(r, g, b, level[ri], level[gi], level[bi]);
    int grey = (r + g + b) / 3;
    int gidx = grey < 8 ? 0 : grey > 238 ? 23 : (grey - 8 + 5) / 10;
    int gv = 8 + 10 * gidx;
    int dg = dist2(r, g, b, gv, gv, gv);
    return dg < dc ? 232 + gidx : cube;
}

// What a typed key is for the DOS console: scan code high, character low.
uint16_t dos_key(int rc, wint_t ch) {
    if (rc == KEY_CODE_YES) {
        switch (ch) {
            case KEY_UP: return 0x4800;
            case KEY_DOWN: return 0x5000;
            case KEY_LEFT: return 0x4B00;
            case KEY_RIGHT: return 0x4D00;
            case KEY_HOME: return 0x4700;
            case KEY_END: return 0x4F00;
            case KEY_DC: return 0x5300;
            case KEY_ENTER: return 0x000D;
            case KEY_BACKSPACE: return 0x0008;
            default: break;
        }
        if (ch == (wint_t)KEY_F(1)) return 0x3B00;
        if (ch == (wint_t)KEY_F(2)) return 0x3C00;
        if (ch == (wint_t)KEY_F(9)) return 0x4300;
        if (ch == (wint_t)KEY_F(10)) return 0x4400;
        return 0xFFFF;
    }
    if (ch == '\n' || ch == '\r') return 0x000D;
    if (ch == 0x7F || ch == 0x08) return 0x0008;
    if (ch == 0) return 0xFFFF;          // Ctrl-Space: a lone 00h would start an extended key
    if (ch < 0x20) return (uint16_t)ch;  // Esc, Tab and the other control keys
    int b = unicode_to_cp850((uint32_t)ch);
    // 00h and E0h would read as the start of an extended key.
    if (b < 0 || b == 0x00 || b == 0xE0) return 0xFFFF;
    return (uint16_t)b;
}

}  // namespace

TerminalConsole::~TerminalConsole() { close(); }

bool TerminalConsole::open(std::string& error) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("orvscan: no terminal: /dev/tty cannot be opened (") + std::strerror(errno) +
                "); ORVSCAN needs a terminal of at least 80x25";
        return false;
    }
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        ::close(fd);
        error = "orvscan: the terminal on /dev/tty does not report its size; ORVSCAN needs at least 80x25";
        return false;
    }
    if (ws.ws_col < 80 || ws.ws_row < 25) {
        ::close(fd);
        error = "orvscan: the terminal has " + std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) +
                " characters; ORVSCAN needs at least 80x25";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) {
        ::close(fd);
        error = "orvscan: TERM names no screen-oriented terminal; ORVSCAN needs one of at least 80x25";
        return false;
    }
    int fd2 = dup(fd);
    in_ = fdopen(fd, "r");
    out_ = fd2 >= 0 ? fdopen(fd2, "w") : nullptr;
    if (!in_ || !out_) {
        error = "orvscan: /dev/tty cannot be used";
        if (in_) std::fclose(in_);
        else ::close(fd);
        if (out_) std::fclose(out_);
        else if (fd2 >= 0) ::close(fd2);
        in_ = out_ = nullptr;
        return false;
    }

    std::setlocale(LC_ALL, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // Our handlers first: ncurses leaves signals alone that are already caught.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a pending key read returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);

    scr_ = newterm(term, out_, in_);
    if (!scr_) {
        error = std::string("orvscan: the terminal type \"") + term + "\" is unknown";
        std::fclose(in_);
        std::fclose(out_);
        in_ = out_ = nullptr;
        return false;
    }
    set_term(scr_);
    cbreak();  // Ctrl-C stays a signal
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    set_escdelay(25);
    if (has_colors()) start_color();
    curs_set(0);
    cursor_visible_ = 0;
    for (Cell& c : shadow_) c = Cell();

    hold_stdout_ = isatty(STDOUT_FILENO);
    g_active = this;
    if (!g_atexit_set) {
        std::atexit(restore_at_exit);
        g_atexit_set = true;
    }
    return true;
}

void TerminalConsole::close() {
    if (scr_) {
        set_term(scr_);
        curs_set(1);
        endwin();
        delscreen(scr_);
        scr_ = nullptr;
        std::fclose(in_);
        std::fclose(out_);
        in_ = out_ = nullptr;
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
    }
    if (g_active == this) g_active = nullptr;
    if (!held_.empty()) {
        std::fwrite(held_.data(), 1, held_.size(), stdout);
        held_.clear();
    }
    std::fflush(stdout);
}

short TerminalConsole::pair_for(short fg, short bg) {
    int key = fg * 1024 + bg;
    auto it = pairs_.find(key);
    if (it != pairs_.end()) return it->second;
    if (next_pair_ >= COLOR_PAIRS) return 0;
    short p = next_pair_++;
    init_pair(p, fg, bg);
    pairs_[key] = p;
    return p;
}

short TerminalConsole::colour_for(const uint8_t rgb[3], bool* bright) {
    int r = rgb[0] * 255 / 63, g = rgb[1] * 255 / 63, b = rgb[2] * 255 / 63;
    *bright = false;
    if (COLORS >= 256) return (short)nearest256(r, g, b);
    int i = nearest16(r, g, b);
    if (COLORS >= 16) return (short)i;
    *bright = i >= 8;
    return (short)(i & 7);
}

// An attribute byte through the palette registers and the DAC, as the VGA
// shows it: low nibble foreground, bits 4-6 background (bit 7 as blink is left out).
TerminalConsole::Style TerminalConsole::style_for(Machine& m, uint8_t attr) {
    const uint8_t* fg = m.video.dac[m.video.palette[attr & 0x0F] & 0x3F];
    const uint8_t* bg = m.video.dac[m.video.palette[(attr >> 4) & 0x07] & 0x3F];
    if (!has_colors()) {
        int lf = fg[0] + fg[1] + fg[2], lb = bg[0] + bg[1] + bg[2];
        unsigned a = lb > lf ? A_REVERSE : A_NORMAL;
        if (lf > 3 * 0x2A) a |= A_BOLD;
        return Style{0, a};
    }
    bool fb = false, bb = false;
    short f = colour_for(fg, &fb);
    short b = colour_for(bg, &bb);
    return Style{pair_for(f, b), fb ? (unsigned)A_BOLD : (unsigned)A_NORMAL};
}

void TerminalConsole::render(Machine& m) {
    if (!scr_) return;
    set_term(scr_);
    uint8_t mode = m.at(BDA_VIDEO_MODE);
    uint8_t page = m.at(BDA_ACTIVE_PAGE) & 7;
    uint32_t base = text_buffer(mode) + page * TEXT_PAGE_BYTES;

    Style styles[256];
    bool known[256] = {};
    for (int row = 0; row < 25; row++) {
        for (int col = 0; col < 80; col++) {
            uint32_t a = base + 2u * (uint32_t)(row * 80 + col);
            uint8_t ch = m.at(a), attr = m.at(a + 1);
            if (!known[attr]) {
                styles[attr] = style_for(m, attr);
                known[attr] = true;
            }
            Cell c;
            c.glyph = CP850_GLYPH[ch];
            c.pair = styles[attr].pair;
            c.attrs = styles[attr].attrs;
            Cell& old = shadow_[row * 80 + col];
            if (!(c != old)) continue;
            old = c;
            if (utf8_) {
                wchar_t w[2] = {(wchar_t)c.glyph, 0};
                cchar_t cc;
                setcchar(&cc, w, (attr_t)c.attrs, c.pair, nullptr);
                mvwadd_wch(stdscr, row, col, &cc);
            } else {
                chtype glyph = c.glyph < 0x7F ? (chtype)c.glyph
                               : ch == 0xC4   ? ACS_HLINE
                               : ch == 0xB3   ? ACS_VLINE
                                              : (chtype)'?';
                mvwaddch(stdscr, row, col, glyph | c.attrs | COLOR_PAIR(c.pair));
            }
        }
    }
    // The cursor: hidden by the BIOS shape, else at the page's position.
    int visible = cursor_start_hides(m.at(BDA_CURSOR_START)) ? 0 : 1;
    if (visible != cursor_visible_) {
        curs_set(visible);
        cursor_visible_ = visible;
    }
    int crow = m.at(BDA_CURSOR_POS + 2 * page + 1), ccol = m.at(BDA_CURSOR_POS + 2 * page);
    if (crow < 25 && ccol < 80) wmove(stdscr, crow, ccol);
    wnoutrefresh(stdscr);
    doupdate();
}

uint16_t TerminalConsole::next_keystroke(Machine& m) {
    if (!scr_) throw std::runtime_error("the terminal is closed");
    for (;;) {
        if (g_signal) leave_on_signal(this);
        render(m);
        wint_t ch = 0;
        int rc = wget_wch(stdscr, &ch);
        if (g_signal) leave_on_signal(this);
        if (rc == ERR) {
            // The terminal went away (no signal): end as a hang-up would.
            if (errno != EINTR) {
                g_signal = SIGHUP;
                leave_on_signal(this);
            }
            continue;
        }
        if (rc == KEY_CODE_YES && ch == KEY_RESIZE) {
            clearok(stdscr, TRUE);
            continue;
        }
        uint16_t k = dos_key(rc, ch);
        if (k != 0xFFFF) return k;
    }
}

void TerminalConsole::stdout_write(const char* s, size_t n) {
    std::string u = cp850_to_utf8(s, n);
    // While the screen is ours, text for a terminal on stdout waits until it is given back.
    if (hold_stdout_ && scr_) {
        held_ += u;
        return;
    }
    std::fwrite(u.data(), 1, u.size(), stdout);
}

void TerminalConsole::stdout_flush() {
    if (!(hold_stdout_ && scr_)) std::fflush(stdout);
}

}  // namespace emu
