#include "frontend/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "emu/cp850.h"
#include "emu/machine.h"
#include "emu/video_layout.h"
#include "frontend/term_colour.h"

namespace frontend {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

TerminalConsole* g_active = nullptr;
const int FATAL_SIGNALS[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM,
                             SIGPROF, SIGPWR,  SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                             SIGTRAP, SIGSYS,  SIGSTKFLT};
volatile sig_atomic_t g_signal = 0;  // a signal that ends the program
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_tstp = 0;
volatile sig_atomic_t g_cont = 0;
volatile sig_atomic_t g_wake_fd = -1;  // wakes the key wait
bool g_atexit_set = false;

// The text screen the program draws on, as the user reads its size: "80x25".
std::string text_screen() { return std::to_string(TEXT_COLS) + "x" + std::to_string(TEXT_ROWS); }

// What gives the terminal back from inside a signal handler, where ncurses
// cannot be called: the modes found at start and the bytes that switch
// attributes, cursor, keypad and screen back, written with plain write(2).
volatile sig_atomic_t g_in_key_wait = 0;
// Set while ncurses sets the terminal up, draws or gives the terminal back:
// it has faults that crash when an allocation fails there (its parameter
// cache), which end the run with one line and status 1 rather than as a crash.
volatile sig_atomic_t g_in_terminal_library = 0;
int g_tty_fd = -1;
struct termios g_saved_modes;
bool g_have_modes = false;
char g_reset_bytes[512];
size_t g_reset_len = 0;

void emergency_restore() {
    if (g_tty_fd < 0) return;
    size_t off = 0;
    while (off < g_reset_len) {
        ssize_t w = write(g_tty_fd, g_reset_bytes + off, g_reset_len - off);
        if (w <= 0) break;
        off += (size_t)w;
    }
    if (g_have_modes) tcsetattr(g_tty_fd, TCSANOW, &g_saved_modes);
    g_tty_fd = -1;
}

// A signal that ends the program while it computes (a long lookup, say)
// cannot wait for the next key: the terminal is given back at once.
void die_now(int sig) {
    emergency_restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);
}

// An abort, from the program or from outside: the terminal first, then the
// default action (the signal stays blocked until the handler returns).
void on_abort(int sig) {
    emergency_restore();
    if (g_in_terminal_library && (sig == SIGSEGV || sig == SIGBUS)) {
        static const char what[] = "orvscan: the terminal library failed (ncurses, out of memory?)\n";
        ssize_t w = write(STDERR_FILENO, what, sizeof what - 1);
        (void)w;
        _exit(1);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_signal(int sig) {
    int saved = errno;
    switch (sig) {
        case SIGWINCH: g_winch = 1; break;
        case SIGTSTP: g_tstp = 1; break;
        case SIGCONT: g_cont = 1; break;
        default:
            if (!g_in_key_wait) die_now(sig);
            g_signal = sig;
            break;
    }
    if (g_wake_fd >= 0) {
        ssize_t r = write(g_wake_fd, "", 1);
        (void)r;
    }
    errno = saved;
}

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

FILE* g_put_target = nullptr;
int put_target(int c) { return std::putc(c, g_put_target); }

std::string string_cap(const char* name) {
    char* s = tigetstr(name);
    return s && s != (char*)-1 ? std::string(s) : std::string();
}

// How long a lone Esc waits for the rest of a key: ESCDELAY (milliseconds)
// as for ncurses programs, else long enough for a slow link.
int escape_wait_ms() {
    const char* e = std::getenv("ESCDELAY");
    if (e && *e) {
        char* end = nullptr;
        long v = std::strtol(e, &end, 10);
        if (!*end && v >= 1 && v <= 10000) return (int)v;
    }
    return 300;
}

}  // namespace

void terminal_emergency_restore() { emergency_restore(); }

TerminalConsole::~TerminalConsole() { close(); }

bool TerminalConsole::open(std::string& error) {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("orvscan: no terminal: /dev/tty cannot be opened (") + std::strerror(errno) +
                "); ORVSCAN needs a terminal of at least " + text_screen();
        return false;
    }
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        ::close(fd);
        error = "orvscan: the terminal on /dev/tty does not report its size; ORVSCAN needs at least " + text_screen();
        return false;
    }
    if (ws.ws_col < TEXT_COLS || ws.ws_row < TEXT_ROWS) {
        ::close(fd);
        error = "orvscan: the terminal has " + std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) +
                " characters; ORVSCAN needs at least " + text_screen();
        return false;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) {
        ::close(fd);
        error = "orvscan: TERM names no screen-oriented terminal; ORVSCAN needs one of at least " + text_screen();
        return false;
    }
    int fd2 = dup(fd);
    in_ = fdopen(fd, "r");
    out_ = fd2 >= 0 ? fdopen(fd2, "w") : nullptr;
    if (!in_ || !out_ || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "orvscan: /dev/tty cannot be used";
        if (in_) std::fclose(in_);
        else ::close(fd);
        if (out_) std::fclose(out_);
        else if (fd2 >= 0) ::close(fd2);
        in_ = out_ = nullptr;
        wake_[0] = wake_[1] = -1;
        return false;
    }
    fd_ = fd;

    std::setlocale(LC_ALL, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // Our handlers first: ncurses leaves signals alone that are already caught,
    // so resizing and suspending are handled here, at the key wait.
    g_wake_fd = wake_[1];
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a pending key wait returns at once
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT}) sigaction(sig, &sa, nullptr);
    g_have_modes = tcgetattr(fd, &g_saved_modes) == 0;
    struct sigaction ab;
    std::memset(&ab, 0, sizeof ab);
    ab.sa_handler = on_abort;
    sigemptyset(&ab.sa_mask);
    sigaction(SIGABRT, &ab, nullptr);
    // Every other signal whose default ends the program gives the terminal
    // back first, faults included (SIGXFSZ is ignored: a write fails instead).
    for (int sig : FATAL_SIGNALS) {
        struct sigaction cur;
        // One that was ignored when the program started stays ignored.
        if (sigaction(sig, nullptr, &cur) == 0 && cur.sa_handler == SIG_DFL) sigaction(sig, &ab, nullptr);
    }
    struct sigaction old;
    // A shell without job control ignores SIGTSTP for its children: keep it so.
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) sigaction(SIGTSTP, &sa, nullptr);

    g_reset_len = 0;
    g_tty_fd = fd;
    g_in_terminal_library = 1;
    scr_ = newterm(term, out_, in_);
    if (!scr_) {
        g_in_terminal_library = 0;
        error = std::string("orvscan: the terminal type \"") + term + "\" is unknown";
        close();
        return false;
    }
    set_term(scr_);
    cbreak();  // Ctrl-C and Ctrl-Z stay signals
    noecho();
    nonl();    // Enter stays 0Dh and Ctrl-J 0Ah
    intrflush(stdscr, FALSE);
    typeahead(-1);  // every repaint is finished, keys waiting or not
    if (has_colors()) {
        start_color();
        use_default_colors();  // outside the program's cells the terminal keeps its own colours
    }
    curs_set(0);
    cursor_visible_ = 0;
    for (Cell& c : shadow_) c = Cell();

    keypad_on_ = string_cap("smkx");
    keypad_off_ = string_cap("rmkx");
    clear_ = string_cap("clear");
    alt_screen_ = !string_cap("smcup").empty();
    int ncv = tigetnum("ncv");
    dim_with_colour_ = !string_cap("dim").empty() && (ncv < 0 || !(ncv & 16));
    decoder_ = KeyDecoder(current_key_caps(), utf8_);
    esc_wait_ms_ = escape_wait_ms();
    pending_.clear();
    send(keypad_on_);
    send_title();
    // The bytes a signal handler sends to give the terminal back; terminfo's
    // padding marks ($<..>) are timing hints, not bytes to send.
    std::string reset = string_cap("sgr0") + string_cap("cnorm") + keypad_off_ +
                        (alt_screen_ ? string_cap("rmcup") : clear_);
    g_reset_len = 0;
    for (size_t i = 0; i < reset.size() && g_reset_len < sizeof g_reset_bytes; i++) {
        if (reset[i] == '$' && i + 1 < reset.size() && reset[i + 1] == '<') {
            size_t end = reset.find('>', i);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        g_reset_bytes[g_reset_len++] = reset[i];
    }
    g_tty_fd = fd_;
    g_in_terminal_library = 0;
    rows_ = ws.ws_row, cols_ = ws.ws_col;
    too_small_ = false;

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
        g_in_terminal_library = 1;
        set_term(scr_);
        curs_set(1);
        endwin();
        send(keypad_off_);
        send(title_off_);
        // Without an alternate screen the menu would stay behind: clear it
        // and leave the cursor top left, as the program's own screen restore does.
        if (!alt_screen_) send(clear_);
        delscreen(scr_);
        scr_ = nullptr;
        g_in_terminal_library = 0;
    }
    if (in_ || out_) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGABRT}) signal(sig, SIG_DFL);
        for (int sig : FATAL_SIGNALS) {
            struct sigaction cur;
            if (sigaction(sig, nullptr, &cur) == 0 && cur.sa_handler == on_abort) signal(sig, SIG_DFL);
        }
        g_tty_fd = -1;
        struct sigaction cur;
        if (sigaction(SIGTSTP, nullptr, &cur) == 0 && cur.sa_handler == on_signal) signal(SIGTSTP, SIG_DFL);
        g_wake_fd = -1;
    }
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    in_ = out_ = nullptr;
    fd_ = -1;
    for (int& w : wake_) {
        if (w >= 0) ::close(w);
        w = -1;
    }
    if (g_active == this) g_active = nullptr;
    if (!held_.empty()) {
        std::fwrite(held_.data(), 1, held_.size(), stdout);
        held_.clear();
    }
    std::fflush(stdout);
}

// The title through the terminal's status line, where terminfo has one: a
// terminal without it (xterm's entries) gets nothing it might print.
void TerminalConsole::send_title() {
    title_off_.clear();
    const char* to = tigetstr("tsl");
    const std::string from = string_cap("fsl");
    if (title_.empty() || tigetflag("hs") <= 0 || !to || to == (char*)-1 || from.empty()) return;
    std::string text;
    for (size_t i = 0; i < title_.size(); i++) {
        unsigned char c = (unsigned char)title_[i];
        // Control characters, C1 ones included, would end or break the sequence.
        if (c < 0x20 || c == 0x7F) continue;
        if (c == 0xC2 && i + 1 < title_.size() && (unsigned char)title_[i + 1] < 0xA0) {
            i++;
            continue;
        }
        if (c >= 0x80 && !utf8_) {
            // Outside UTF-8: the dash as "-", any other character as "?".
            if (title_.compare(i, 3, "\xE2\x80\x93") == 0) text += '-';
            else text += '?';
            while (i + 1 < title_.size() && ((unsigned char)title_[i + 1] & 0xC0) == 0x80) i++;
            continue;
        }
        text += (char)c;
    }
    // The text goes out as it is: tputs would read "$<" in it as padding.
    send(tiparm(to, 0));
    std::fputs(text.c_str(), out_);
    send(from);
    title_off_ = string_cap("dsl");
}

// A terminfo string straight to the terminal, after what ncurses has sent.
void TerminalConsole::send(const std::string& cap) {
    if (cap.empty() || !out_) return;
    g_put_target = out_;
    tputs(cap.c_str(), 1, put_target);
    std::fflush(out_);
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

// An attribute byte through the palette registers and the DAC, as the VGA
// shows it: low nibble foreground, bits 4-6 background (bit 7 as blink is left out).
TerminalConsole::Style TerminalConsole::style_for(Machine& m, uint8_t attr) {
    const uint8_t* fg = m.video.dac[m.video.palette[attr & 0x0F] & 0x3F];
    const uint8_t* bg = m.video.dac[m.video.palette[(attr >> 4) & 0x07] & 0x3F];
    TermLook t = term_look(fg, bg, has_colors() ? COLORS : 0, dim_with_colour_);
    unsigned a = A_NORMAL;
    if (t.bold) a |= A_BOLD;
    if (t.dim) a |= A_DIM;
    if (t.reverse) a |= A_REVERSE;
    return Style{t.fg < 0 ? (short)0 : pair_for(t.fg, t.bg), a};
}

void TerminalConsole::render(Machine& m) {
    if (!scr_ || too_small_) return;
    g_in_terminal_library = 1;
    set_term(scr_);
    uint8_t mode = m.at(BDA_VIDEO_MODE);
    uint8_t page = m.at(BDA_ACTIVE_PAGE) & 7;
    uint32_t base = text_buffer(mode) + page * TEXT_PAGE_BYTES;

    Style styles[256];
    bool known[256] = {};
    for (int row = 0; row < TEXT_ROWS; row++) {
        for (int col = 0; col < TEXT_COLS; col++) {
            uint32_t a = base + 2u * (uint32_t)(row * TEXT_COLS + col);
            uint8_t ch = m.at(a), attr = m.at(a + 1);
            if (!known[attr]) {
                styles[attr] = style_for(m, attr);
                known[attr] = true;
            }
            Cell c;
            c.glyph = cp850_glyph(ch);
            c.pair = styles[attr].pair;
            c.attrs = styles[attr].attrs;
            Cell& old = shadow_[row * TEXT_COLS + col];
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
        leaveok(stdscr, visible ? FALSE : TRUE);  // a hidden cursor is not moved
        cursor_visible_ = visible;
    }
    int crow = m.at(BDA_CURSOR_POS + 2 * page + 1), ccol = m.at(BDA_CURSOR_POS + 2 * page);
    if (visible && crow < TEXT_ROWS && ccol < TEXT_COLS) wmove(stdscr, crow, ccol);
    wnoutrefresh(stdscr);
    doupdate();
    g_in_terminal_library = 0;
}

// Whatever the terminal shows is unknown: the next render sends every cell.
void TerminalConsole::forget_screen() {
    for (Cell& c : shadow_) c = Cell();
    werase(stdscr);
    clearok(curscr, TRUE);
    cursor_visible_ = -1;
    notice_shown_ = false;
}

void TerminalConsole::take_size() {
    struct winsize ws;
    std::memset(&ws, 0, sizeof ws);
    if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) rows_ = ws.ws_row, cols_ = ws.ws_col;
    resize_term(rows_, cols_);
    too_small_ = cols_ < TEXT_COLS || rows_ < TEXT_ROWS;
    forget_screen();
}

// One line in place of the screen while the terminal is smaller than it.
void TerminalConsole::show_too_small() {
    if (notice_shown_) return;
    std::string msg = "Terminal " + std::to_string(cols_) + "x" + std::to_string(rows_) + ": ORVSCAN needs at least " + text_screen();
    g_in_terminal_library = 1;
    werase(stdscr);
    mvwaddnstr(stdscr, 0, 0, msg.c_str(), cols_);
    curs_set(0);
    wnoutrefresh(stdscr);
    doupdate();
    g_in_terminal_library = 0;
    notice_shown_ = true;
}

// Ctrl-Z: the terminal goes back to the shell as on exit, the program stops,
// and after fg every mode (keypad included) is set again before the next key.
void TerminalConsole::suspend() {
    curs_set(1);
    endwin();
    send(keypad_off_);
    if (!alt_screen_) send(clear_);
    g_cont = 0;
    struct sigaction dfl, ours;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, &old);
    kill(getpid(), SIGTSTP);  // stops here until continued
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    g_cont = 1;
}

void TerminalConsole::handle_events() {
    for (;;) {
        if (g_signal) leave_on_signal(this);
        if (g_tstp) {
            g_tstp = 0;
            suspend();
            continue;
        }
        if (g_cont) {
            // Back from a stop: the shell may have changed the terminal's modes.
            g_cont = 0;
            reset_prog_mode();
            send(keypad_on_);
            take_size();
            continue;
        }
        if (g_winch) {
            g_winch = 0;
            take_size();
            continue;
        }
        return;
    }
}

TerminalConsole::Wait TerminalConsole::wait_input(int timeout_ms) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int rc = poll(fds, 2, timeout_ms);
    if (rc < 0) {
        if (errno == EINTR) return Wait::EVENT;
        g_signal = SIGHUP;
        return Wait::EVENT;
    }
    if (rc == 0) return Wait::TIMEOUT;
    if (fds[1].revents) {
        char buf[64];
        while (read(wake_[0], buf, sizeof buf) > 0) {
        }
        return Wait::EVENT;
    }
    uint8_t buf[256];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
        pending_.append((const char*)buf, (size_t)n);
        return Wait::BYTES;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Wait::EVENT;
    // The terminal went away (no signal): end as a hang-up would.
    g_signal = SIGHUP;
    return Wait::EVENT;
}

uint16_t TerminalConsole::next_keystroke(Machine& m) {
    if (!scr_) throw std::runtime_error("the terminal is closed");
    set_term(scr_);
    // Signals that end the program are handled here while the wait lasts.
    struct InWait {
        InWait() { g_in_key_wait = 1; }
        ~InWait() { g_in_key_wait = 0; }
    } in_wait;
    for (;;) {
        handle_events();
        if (too_small_) {
            // Keys typed at a screen that cannot be shown are dropped.
            show_too_small();
            pending_.clear();
            if (wait_input(-1) == Wait::BYTES) pending_.clear();
            continue;
        }
        render(m);
        while (!pending_.empty()) {
            const uint8_t* p = (const uint8_t*)pending_.data();
            DecodedKey d = decoder_.decode(p, pending_.size(), true);
            if (d.kind == DecodedKey::NEED_MORE) break;
            pending_.erase(0, d.used);
            if (d.kind == DecodedKey::KEY) return d.key;
        }
        int timeout = -1;
        if (!pending_.empty())
            timeout = KeyDecoder::may_be_escape((const uint8_t*)pending_.data(), pending_.size()) ? esc_wait_ms_
                                                                                                   : seq_wait_ms_;
        if (wait_input(timeout) != Wait::TIMEOUT) continue;
        // Nothing more came: the bytes are judged as they stand.
        while (!pending_.empty()) {
            DecodedKey d = decoder_.decode((const uint8_t*)pending_.data(), pending_.size(), false);
            pending_.erase(0, d.used);
            if (d.kind == DecodedKey::KEY) return d.key;
        }
    }
}

void TerminalConsole::stdout_write(const char* s, size_t n) {
    std::string u = cp850_to_utf8_text(s, n);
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

}  // namespace frontend
