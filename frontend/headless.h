// The front end for tests and scripts: key bytes in, the cell buffer and the
// standard output bytes out.
#pragma once
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>

#include "emu/console.h"

namespace frontend {


// Thrown when the program waits for a key after the script has run out.
struct KeysExhausted : std::runtime_error {
    KeysExhausted() : std::runtime_error("the program waits for a key after the last scripted one") {}
};

class HeadlessConsole : public emu::Console {
public:
    // Key bytes as DOS console input returns them: an extended key is 00h
    // (or E0h) followed by its scan code.
    void push_keys(const std::string& bytes);
    uint16_t next_keystroke(emu::Machine& m) override;
    void stdout_write(const char* s, size_t n) override { out_.append(s, n); }
    void stdout_flush() override { flushes_++; }

    const std::string& output() const { return out_; }  // code page 850 bytes
    void clear_output() { out_.clear(); }
    int key_waits() const { return waits_; }
    int flushes() const { return flushes_; }

private:
    std::deque<uint8_t> keys_;
    std::string out_;
    int waits_ = 0;
    int flushes_ = 0;
};

}  // namespace frontend
