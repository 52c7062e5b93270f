/*
 * Queues scripted key bytes and hands them out as 16-bit keystrokes, throwing once the queue is
 * empty.
 */
#include "frontend/headless.h"

namespace frontend {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

void HeadlessConsole::push_keys(const std::string& bytes) {
    for (char c : bytes) keys_.push_back((uint8_t)c);
}

uint16_t HeadlessConsole::next_keystroke(Machine&) {
    waits_++;
    if (keys_.empty()) throw KeysExhausted();
    uint8_t b = keys_.front();
    keys_.pop_front();
    // Bytes 00h 3Bh give 3B00h; a prefix ending the script returns alone.
    if ((b == 0x00 || b == 0xE0) && !keys_.empty()) {
        uint8_t scan = keys_.front();
        keys_.pop_front();
        return (uint16_t)(scan << 8 | b);
    }
    return b;
}

}  // namespace frontend
