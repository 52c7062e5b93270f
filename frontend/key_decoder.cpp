#include "frontend/key_decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cwchar>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "emu/cp850.h"
#include "platform/keys.h"

namespace frontend {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

constexpr uint8_t ESC = 0x1B;

constexpr uint16_t ext(uint8_t scan) { return (uint16_t)(scan << 8); }

// A key the DOS console does not report: the keypad's 5 with NumLock off.
constexpr uint16_t NO_KEY = 0xFFFF;

struct Named {
    const char* cap;
    uint16_t key;
};

// The keys terminfo names, as the DOS console reports them. The keypad's
// corner keys mean their digits; its centre key without NumLock is no key.
const Named TERMINFO_KEYS[] = {
    {"kcuu1", ext(KEY_SCAN_UP)}, {"kcud1", ext(KEY_SCAN_DOWN)}, {"kcub1", ext(KEY_SCAN_LEFT)},
    {"kcuf1", ext(KEY_SCAN_RIGHT)}, {"khome", ext(KEY_SCAN_HOME)}, {"kend", ext(KEY_SCAN_END)},
    {"kpp", ext(KEY_SCAN_PAGE_UP)}, {"knp", ext(KEY_SCAN_PAGE_DOWN)}, {"kich1", ext(KEY_SCAN_INSERT)},
    {"kdch1", ext(KEY_SCAN_DEL)}, {"kcbt", ext(KEY_SCAN_SHIFT_TAB)}, {"kf1", ext(KEY_SCAN_F1)},
    {"kf2", ext(KEY_SCAN_F2)}, {"kf3", ext(KEY_SCAN_F3)}, {"kf4", ext(KEY_SCAN_F4)}, {"kf5", ext(KEY_SCAN_F5)},
    {"kf6", ext(KEY_SCAN_F6)}, {"kf7", ext(KEY_SCAN_F7)}, {"kf8", ext(KEY_SCAN_F8)}, {"kf9", ext(KEY_SCAN_F9)},
    {"kf10", ext(KEY_SCAN_F10)}, {"kf11", ext(KEY_SCAN_F11)}, {"kf12", ext(KEY_SCAN_F12)}, {"kent", 0x0D},
    {"ka1", '7'}, {"ka3", '9'}, {"kb2", NO_KEY}, {"kc1", '1'}, {"kc3", '3'}, {"kbeg", NO_KEY},
};

struct Seq {
    const char* bytes;
    uint16_t key;
};

// The application keypad of every VT-compatible terminal. It goes first:
// some entries (vt100) call these keys F5 to F10, but they are the keypad's
// digits, and the keys mean what their labels say.
const Seq KEYPAD[] = {
    {"\x1bOp", '0'}, {"\x1bOq", '1'}, {"\x1bOr", '2'}, {"\x1bOs", '3'}, {"\x1bOt", '4'},
    {"\x1bOu", '5'}, {"\x1bOv", '6'}, {"\x1bOw", '7'}, {"\x1bOx", '8'}, {"\x1bOy", '9'},
    {"\x1bOM", 0x0D}, {"\x1bOj", '*'}, {"\x1bOk", '+'}, {"\x1bOl", ','}, {"\x1bOm", '-'},
    {"\x1bOn", '.'}, {"\x1bOo", '/'}, {"\x1bOX", '='},
};

// What terminals send where their terminfo entry says nothing or describes
// another mode: both cursor key modes, the VT220 editing keys, the function
// keys of xterm, rxvt and the Linux console.
const Seq STANDARD[] = {
    {"\x1b[A", ext(KEY_SCAN_UP)}, {"\x1bOA", ext(KEY_SCAN_UP)}, {"\x1b[B", ext(KEY_SCAN_DOWN)},
    {"\x1bOB", ext(KEY_SCAN_DOWN)}, {"\x1b[D", ext(KEY_SCAN_LEFT)}, {"\x1bOD", ext(KEY_SCAN_LEFT)},
    {"\x1b[C", ext(KEY_SCAN_RIGHT)}, {"\x1bOC", ext(KEY_SCAN_RIGHT)}, {"\x1b[H", ext(KEY_SCAN_HOME)},
    {"\x1bOH", ext(KEY_SCAN_HOME)}, {"\x1b[1~", ext(KEY_SCAN_HOME)}, {"\x1b[7~", ext(KEY_SCAN_HOME)},
    {"\x1b[F", ext(KEY_SCAN_END)}, {"\x1bOF", ext(KEY_SCAN_END)}, {"\x1b[4~", ext(KEY_SCAN_END)},
    {"\x1b[8~", ext(KEY_SCAN_END)}, {"\x1b[2~", ext(KEY_SCAN_INSERT)}, {"\x1b[3~", ext(KEY_SCAN_DEL)},
    {"\x1b[5~", ext(KEY_SCAN_PAGE_UP)}, {"\x1b[6~", ext(KEY_SCAN_PAGE_DOWN)}, {"\x1b[Z", ext(KEY_SCAN_SHIFT_TAB)},
    {"\x1bOP", ext(KEY_SCAN_F1)}, {"\x1bOQ", ext(KEY_SCAN_F2)}, {"\x1bOR", ext(KEY_SCAN_F3)},
    {"\x1bOS", ext(KEY_SCAN_F4)}, {"\x1b[11~", ext(KEY_SCAN_F1)}, {"\x1b[12~", ext(KEY_SCAN_F2)},
    {"\x1b[13~", ext(KEY_SCAN_F3)}, {"\x1b[14~", ext(KEY_SCAN_F4)}, {"\x1b[[A", ext(KEY_SCAN_F1)},
    {"\x1b[[B", ext(KEY_SCAN_F2)}, {"\x1b[[C", ext(KEY_SCAN_F3)}, {"\x1b[[D", ext(KEY_SCAN_F4)},
    {"\x1b[[E", ext(KEY_SCAN_F5)}, {"\x1b[15~", ext(KEY_SCAN_F5)}, {"\x1b[17~", ext(KEY_SCAN_F6)},
    {"\x1b[18~", ext(KEY_SCAN_F7)}, {"\x1b[19~", ext(KEY_SCAN_F8)}, {"\x1b[20~", ext(KEY_SCAN_F9)},
    {"\x1b[21~", ext(KEY_SCAN_F10)}, {"\x1b[23~", ext(KEY_SCAN_F11)}, {"\x1b[24~", ext(KEY_SCAN_F12)},
    {"\x1b[E", NO_KEY}, {"\x1bOE", NO_KEY}, {"\x1b[G", NO_KEY},
};

// Alt with a letter or digit: the DOS console's extended key (Alt+A is 00h 1Eh).
uint16_t alt_key(uint8_t c) {
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (c >= 'a' && c <= 'z') return ext(letters[c - 'a']);
    if (c >= 'A' && c <= 'Z') return ext(letters[c - 'A']);
    if (c >= '1' && c <= '9') return ext((uint8_t)(0x78 + (c - '1')));
    if (c == '0') return ext(0x81);
    return 0;
}

DecodedKey key(uint16_t k, size_t used) { return DecodedKey{DecodedKey::KEY, k, used}; }
DecodedKey ignored(size_t used) { return DecodedKey{DecodedKey::IGNORED, 0, used}; }
DecodedKey need_more() { return DecodedKey{DecodedKey::NEED_MORE, 0, 0}; }

// A character the DOS console knows, or nothing: 00h and E0h would read as
// the start of an extended key.
DecodedKey character(uint32_t cp, size_t used) {
    int b = emu::unicode_to_cp850(cp);
    if (b < 0 || b == 0x00 || b == 0xE0) return ignored(used);
    return key((uint16_t)b, used);
}

}  // namespace

KeyCaps current_key_caps() {
    KeyCaps caps;
    for (const Named& n : TERMINFO_KEYS) {
        char* s = tigetstr(n.cap);
        if (s && s != (char*)-1 && *s) caps[n.cap] = s;
    }
    return caps;
}

KeyCaps key_caps_of(const std::string& term) {
    KeyCaps caps;
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return caps;
    TERMINAL* saved = cur_term;
    int err = 0;
    if (setupterm(term.c_str(), fd, &err) == OK) {
        caps = current_key_caps();
        TERMINAL* mine = cur_term;
        set_curterm(saved);
        del_curterm(mine);
    } else {
        set_curterm(saved);
    }
    ::close(fd);
    return caps;
}

KeyDecoder::KeyDecoder(const KeyCaps& caps, bool utf8) : utf8_(utf8) {
    for (const Seq& s : KEYPAD) add(s.bytes, s.key);
    for (const Named& n : TERMINFO_KEYS) {
        auto it = caps.find(n.cap);
        if (it != caps.end()) add(it->second, n.key);
    }
    for (const Seq& s : STANDARD) add(s.bytes, s.key);
}

// Only sequences that start with Esc: single bytes are characters.
void KeyDecoder::add(const std::string& seq, uint16_t k) {
    if (seq.size() < 2 || (uint8_t)seq[0] != ESC) return;
    if (seqs_.emplace(seq, k).second && seq.size() > longest_) longest_ = seq.size();
}

bool KeyDecoder::may_be_escape(const uint8_t* p, size_t n) {
    return (n == 1 && p[0] == ESC) || (n == 2 && p[0] == ESC && p[1] == ESC);
}

DecodedKey KeyDecoder::decode(const uint8_t* p, size_t n, bool more_coming) const {
    if (n == 0) return need_more();
    if (p[0] != ESC) return decode_char(p, n, more_coming);
    if (n == 1) return more_coming ? need_more() : key(0x1B, 1);

    // A sequence the terminal or the standards name, unless a longer one may still come.
    std::string in((const char*)p, n < longest_ ? n : longest_);
    if (more_coming && n < longest_)
        for (auto it = seqs_.lower_bound(in); it != seqs_.end() && it->first.compare(0, n, in) == 0; ++it)
            if (it->first.size() > n) return need_more();
    for (size_t len = in.size(); len >= 2; len--) {
        auto it = seqs_.find(in.substr(0, len));
        if (it != seqs_.end()) return it->second == NO_KEY ? ignored(len) : key(it->second, len);
    }

    uint8_t c = p[1];
    // A control string (OSC, or DCS, SOS, PM, APC with a parameter) the
    // terminal sends is read to its end: nothing in it is a typed key.
    if (c == ']' || ((c == 'P' || c == 'X' || c == '^' || c == '_') && n > 2 && p[2] >= 0x20 && p[2] <= 0x3F))
        return control_string(p, n, more_coming);
    if (c == '[' || c == 'O') return decode_sequence(p, n, more_coming);
    if (c == ESC) {
        // Alt with a cursor or function key (Esc Esc [ A) is no key of the
        // DOS console; Esc pressed twice is two Escs.
        if (n == 2) return more_coming ? need_more() : key(0x1B, 1);
        if (p[2] == '[' || p[2] == 'O') {
            DecodedKey inner = decode_sequence(p + 1, n - 1, more_coming);
            if (inner.kind == DecodedKey::NEED_MORE) return inner;
            return ignored(inner.used + 1);
        }
        return key(0x1B, 1);
    }
    // Alt with a character.
    if (uint16_t a = alt_key(c)) return key(a, 2);
    if (c >= 0x80) {
        DecodedKey ch = decode_char(p + 1, n - 1, more_coming);
        if (ch.kind == DecodedKey::NEED_MORE) return ch;
        return ignored(ch.used + 1);
    }
    return ignored(2);
}

// To BEL (OSC only) or ST (Esc \\); a string that never ends is dropped
// whole once nothing more arrives, or once it is longer than any reply.
DecodedKey KeyDecoder::control_string(const uint8_t* p, size_t n, bool more_coming) const {
    for (size_t i = 2; i < n; i++) {
        if (p[i] == 0x07 && p[1] == ']') return ignored(i + 1);
        if (p[i] == ESC && i + 1 < n && p[i + 1] == '\\') return ignored(i + 2);
    }
    return more_coming && n < 4096 ? need_more() : ignored(n);
}

// CSI (Esc [) or SS3 (Esc O): parameter bytes, intermediate bytes, one final
// byte (ECMA-48). The Linux console's F1 to F5 are Esc [ [ and one letter.
// Known sequences were matched before; a complete unknown one is ignored as a
// whole, a malformed one up to the byte that breaks it.
DecodedKey KeyDecoder::decode_sequence(const uint8_t* p, size_t n, bool more_coming) const {
    size_t i = 2;
    if (p[1] == '[' && i < n && p[i] == '[') {
        if (i + 1 < n) return ignored(i + 2);
        return more_coming ? need_more() : ignored(n);
    }
    while (i < n && p[i] >= 0x30 && p[i] <= 0x3F) i++;
    if (p[1] == '[')
        while (i < n && p[i] >= 0x20 && p[i] <= 0x2F) i++;
    if (i == n) return more_coming ? need_more() : ignored(n);
    if (p[i] >= 0x40 && p[i] <= 0x7E) return ignored(i + 1);
    return ignored(i);
}

DecodedKey KeyDecoder::decode_char(const uint8_t* p, size_t n, bool more_coming) const {
    uint8_t b = p[0];
    if (b < 0x80) {
        switch (b) {
            case 0x00: return ignored(1);  // Ctrl-Space: a lone 00h would start an extended key
            case 0x7F:
            case 0x08: return key(0x08, 1);
            default: return key(b, 1);  // Enter 0Dh, Ctrl-J 0Ah, Esc, Tab and the other control keys
        }
    }
    if (!utf8_) {
        wint_t w = btowc(b);
        return w == WEOF ? ignored(1) : character((uint32_t)w, 1);
    }
    size_t len;
    uint32_t cp, min;
    if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1Fu, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0Fu, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07u, min = 0x10000;
    else return ignored(1);
    for (size_t i = 1; i < len; i++) {
        if (i == n) return more_coming ? need_more() : ignored(n);
        if ((p[i] & 0xC0) != 0x80) return ignored(i);
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ignored(len);
    return character(cp, len);
}

}  // namespace frontend
