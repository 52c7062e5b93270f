// The keyboard of a scripted run: the bytes of a key script handed to DOS
// console input one keystroke at a time, and the text screen written out
// each time the program waits for a key.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "emu/console.h"
#include "emu/machine.h"

namespace dosrun {

// The 80 x 25 text screen of the active mode's page 0: 25 lines of the code
// page 850 characters, then 25 lines of their attributes in hex.
std::string text_screen(emu::Machine& m);

// What a program leaves behind: "== end", the text screen, then one line
// with the cursor shape (start and end line, "hidden" when bit 5 is set),
// its position on the active page, and the colour of the DAC register that
// palette register 6 selects (6-bit red, green, blue).
std::string end_state(emu::Machine& m);

class KeyScript : public emu::Console {
public:
    // keys: the bytes DOS console input returns (an extended key is 00h or
    // E0h followed by its scan code). screens: where each screen goes, or null.
    // out_of_keys is called when the program waits after the last key; it
    // must not return normally to the program (it stops the run).
    KeyScript(std::string keys, FILE* screens, std::function<void()> out_of_keys)
        : keys_(std::move(keys)), screens_(screens), out_of_keys_(std::move(out_of_keys)) {}
    uint16_t next_keystroke(emu::Machine& m) override;
    // Up to n of the remaining bytes at once, as a read by handle from a file
    // standard input was redirected to: 0 at the end, which stops nothing.
    // A key wait like next_keystroke (the screen is written).
    size_t take(emu::Machine& m, uint8_t* dst, size_t n);
    void stdout_write(const char* s, size_t n) override { std::fwrite(s, 1, n, stdout); }
    void stdout_flush() override { std::fflush(stdout); }
    bool exhausted() const { return exhausted_; }
    // True when screens were left out to keep the file within SCREENS_LIMIT.
    bool screens_cut() const { return screens_cut_; }

    static constexpr size_t SCREENS_LIMIT = 64u << 20;

private:
    void write_screen(emu::Machine& m);
    std::string keys_;
    size_t pos_ = 0;
    FILE* screens_;
    std::function<void()> out_of_keys_;
    int waits_ = 0;
    bool exhausted_ = false;
    size_t screens_written_ = 0;
    bool screens_cut_ = false;
};

}  // namespace dosrun
