// What the bytes a terminal sends for a key mean to the DOS console: a pure
// function of the bytes, so that a key split across reads, an unknown escape
// sequence and a lone Esc are told apart the same way on every terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace frontend {

// Terminfo key capabilities: name ("kcud1") -> the bytes the key sends.
using KeyCaps = std::map<std::string, std::string>;

// The key capabilities of the terminal ncurses has set up (cur_term).
KeyCaps current_key_caps();
// The key capabilities of a terminfo entry, read without a terminal; empty
// when the entry is unknown.
KeyCaps key_caps_of(const std::string& term);

struct DecodedKey {
    enum Kind { KEY, IGNORED, NEED_MORE };
    Kind kind = IGNORED;
    uint16_t key = 0;  // KEY: the BIOS keystroke, scan code high, character low
    size_t used = 0;   // KEY and IGNORED: bytes taken from the front of the input
};

class KeyDecoder {
public:
    // Sequences of the terminfo entry, under the application keypad's fixed
    // ones and over the standard ECMA-48, VT220, xterm, rxvt and Linux
    // console ones. Without UTF-8, bytes above 7Fh are characters of the locale.
    explicit KeyDecoder(const KeyCaps& caps = {}, bool utf8 = true);

    // Judges the key at the front of p[0..n). With more_coming, bytes that may
    // still grow into a longer key give NEED_MORE; without, they are judged as
    // they stand: a lone Esc is Esc, a cut-off sequence is ignored.
    DecodedKey decode(const uint8_t* p, size_t n, bool more_coming) const;

    // Pending bytes whose wait may end in an Esc key (Esc, or Esc twice):
    // the wait for the rest is short. Any other prefix is a sequence under way.
    static bool may_be_escape(const uint8_t* p, size_t n);

private:
    DecodedKey decode_char(const uint8_t* p, size_t n, bool more_coming) const;
    DecodedKey control_string(const uint8_t* p, size_t n, bool more_coming) const;
    DecodedKey decode_sequence(const uint8_t* p, size_t n, bool more_coming) const;
    void add(const std::string& seq, uint16_t key);

    std::map<std::string, uint16_t> seqs_;
    size_t longest_ = 0;
    bool utf8_;
};

}  // namespace frontend
