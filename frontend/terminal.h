// The front end on the real terminal: the emulated text screen drawn with
// ncurses on /dev/tty (never standard input or output), keys turned into
// the DOS console's codes, and DOS standard output sent to the real stdout
// as UTF-8.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "emu/console.h"
#include "emu/video_layout.h"
#include "frontend/key_decoder.h"

struct screen;  // ncurses

namespace frontend {


// Gives the terminal back from where nothing else may run any more (a
// fatal error): modes and screen restored with plain writes. Harmless when
// no terminal is held.
void terminal_emergency_restore();

class TerminalConsole : public emu::Console {
public:
    TerminalConsole() = default;
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // Checks /dev/tty (a terminal of at least 80x25) and takes it over.
    // Nothing is drawn on failure; error gets one line without a newline.
    bool open(std::string& error);
    // Gives the terminal back as it was (a terminal without an alternate
    // screen is left blank, cursor top left), then writes held standard output.
    void close();

    // The window title to show while the program runs (UTF-8), set before
    // open(); sent only where terminfo has a status line for it (tsl/fsl),
    // and cleared again (dsl) on the way out.
    void set_title(const std::string& title) { title_ = title; }

    uint16_t next_keystroke(emu::Machine& m) override;
    void stdout_write(const char* s, size_t n) override;
    void stdout_flush() override;

    // Sends the cells that changed since the last call.
    void render(emu::Machine& m);

private:
    struct Cell {
        uint32_t glyph = 0xFFFFFFFFu;
        short pair = -1;
        unsigned attrs = 0;
        bool operator!=(const Cell& o) const { return glyph != o.glyph || pair != o.pair || attrs != o.attrs; }
    };
    struct Style {
        short pair;
        unsigned attrs;
    };
    enum class Wait { BYTES, TIMEOUT, EVENT };

    Style style_for(emu::Machine& m, uint8_t attr);
    short pair_for(short fg, short bg);
    void send(const std::string& cap);
    void send_title();
    Wait wait_input(int timeout_ms);
    void handle_events();
    void suspend();
    void take_size();
    void forget_screen();
    void show_too_small();

    screen* scr_ = nullptr;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    bool utf8_ = true;
    bool hold_stdout_ = false;
    std::string held_;
    Cell shadow_[emu::TEXT_ROWS * emu::TEXT_COLS];
    std::map<int, short> pairs_;
    short next_pair_ = 1;
    int cursor_visible_ = -1;

    KeyDecoder decoder_;
    std::string pending_;  // key bytes read but not yet judged
    int esc_wait_ms_ = 300;
    int seq_wait_ms_ = 1000;

    // Terminal capabilities kept from open().
    std::string keypad_on_, keypad_off_, clear_;
    std::string title_, title_off_;
    bool alt_screen_ = false;
    bool dim_with_colour_ = false;

    int rows_ = emu::TEXT_ROWS, cols_ = emu::TEXT_COLS;
    bool too_small_ = false;
    bool notice_shown_ = false;
};

}  // namespace frontend
