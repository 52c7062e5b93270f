// The keyboard and the DOS standard output stream of the emulated PC. The
// terminal front end and the headless one (tests) implement it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace emu {

struct Machine;

class Console {
public:
    virtual ~Console() = default;
    // Blocks until a key is pressed; returns the BIOS keystroke: scan code in
    // the high byte, character in the low byte (00h or E0h for an extended key).
    // Called when the program waits for a key, so the screen is shown first.
    virtual uint16_t next_keystroke(Machine& m) = 0;
    // Bytes the program writes to DOS standard output (code page 850).
    virtual void stdout_write(const char* s, size_t n) = 0;
    virtual void stdout_flush() = 0;
};

}  // namespace emu
