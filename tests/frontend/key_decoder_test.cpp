// The key decoder: what the bytes a terminal sends become at the DOS console,
// for the terminal types ORVSCAN meets, read as the terminal loop reads them
// (arrivals one by one, then the wait for more runs out).
#include "frontend/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using frontend::DecodedKey;
using frontend::KeyDecoder;

// The bytes DOS console input hands out, in order (an extended key as 00h and
// its scan code), for the given arrivals; ignored bytes give nothing. An
// empty arrival stands for a wait that ran out.
std::string console_bytes(const KeyDecoder& d, const std::vector<std::string>& arrivals) {
    std::string pending, out;
    auto judge = [&](bool more_coming) {
        while (!pending.empty()) {
            DecodedKey r = d.decode((const uint8_t*)pending.data(), pending.size(), more_coming);
            if (r.kind == DecodedKey::NEED_MORE) {
                EXPECT_TRUE(more_coming);
                return;
            }
            EXPECT_GE(r.used, 1u);
            EXPECT_LE(r.used, pending.size());
            pending.erase(0, r.used);
            if (r.kind != DecodedKey::KEY) continue;
            uint8_t ch = (uint8_t)(r.key & 0xFF);
            out += (char)ch;
            if (ch == 0x00 || ch == 0xE0) out += (char)(r.key >> 8);
        }
    };
    for (const std::string& a : arrivals) {
        pending += a;
        judge(!a.empty());  // an empty arrival: the wait ran out
    }
    judge(false);  // nothing more arrives
    return out;
}

std::string ext(uint8_t scan) { return std::string(1, '\0') + (char)scan; }

const char* const TERMINALS[] = {"tmux-256color", "xterm-256color", "xterm", "linux", "vt100"};

}  // namespace

TEST(KeyDecoder, SequencesToDosKeys) {
    const std::string UP = ext(0x48), DOWN = ext(0x50), HOME = ext(0x47), END = ext(0x4F), F1 = ext(0x3B),
                      F2 = ext(0x3C), F9 = ext(0x43), F10 = ext(0x44), DEL = ext(0x53);
    struct Case {
        const char* what;
        std::vector<std::string> arrivals;
        std::string keys;
    } cases[] = {
        {"cursor keys, application mode", {"\x1bOA\x1bOB"}, UP + DOWN},
        {"cursor keys, normal mode (after Ctrl-Z and fg)", {"\x1b[A\x1b[B"}, UP + DOWN},
        {"Home and End, every spelling", {"\x1bOH\x1b[H\x1b[1~\x1b[7~", "\x1bOF\x1b[F\x1b[4~\x1b[8~"},
         HOME + HOME + HOME + HOME + END + END + END + END},
        {"Del", {"\x1b[3~"}, DEL},
        {"F1 F2 as xterm and tmux send them", {"\x1bOP\x1bOQ"}, F1 + F2},
        {"F1 F2 of the Linux console and of rxvt", {"\x1b[[A\x1b[[B\x1b[11~\x1b[12~"}, F1 + F2 + F1 + F2},
        {"F9 F10", {"\x1b[20~\x1b[21~"}, F9 + F10},
        {"Alt+letter and Alt+digit are DOS's extended keys", {"\x1b" "a", "\x1bZ\x1b" "1"},
         ext(0x1E) + ext(0x2C) + ext(0x78)},
        {"Alt+punctuation is ignored", {"\x1b;\x1b-"}, ""},
        {"keypad, application mode: digits, Enter, operators", {"\x1bOu\x1bOx\x1bOp\x1bOy", "\x1bOM\x1bOk\x1bOn"},
         "5809\r+."},
        {"keypad, numeric mode", {"58", "\r"}, "58\r"},
        {"Enter and Ctrl-J stay apart", {"\r\n"}, "\r\n"},
        {"Backspace both ways, Tab, Ctrl-Space", {"\x7f\x08\t", std::string(1, '\0')}, "\x08\x08\t"},
        {"unknown CSI sequences are ignored whole", {"\x1b[1;5A\x1b[99~\x1b[?25hx"}, "x"},
        {"unknown SS3 sequences are ignored whole", {"\x1bOz\x1bO2P" "y"}, "y"},
        {"Alt with a cursor key is ignored", {"\x1b\x1b[A"}, ""},
        {"a sequence split across slow reads", {"\x1b", "O", "B"}, DOWN},
        {"a CSI sequence split inside its parameters", {"\x1b[", "2", "1~"}, F10},
        {"a lone Esc, once the wait runs out", {"\x1b"}, "\x1b"},
        {"Esc pressed twice", {"\x1b\x1b"}, "\x1b\x1b"},
        {"Esc, a pause, then a sequence", {"\x1b", "", "\x1b[B"}, "\x1b" + DOWN},
        {"a cut-off sequence is no Esc", {"\x1b["}, ""},
        {"a sequence broken by a control byte", {"\x1b[2\r"}, "\r"},
        {"umlauts in UTF-8, split too", {"\xc3\xa4", "\xc3", "\x9f"}, "\x84\xE1"},
        {"characters outside code page 850, and bad UTF-8", {"\xe2\x82\xac\xc3(\xff"}, "("},
        {"\xd3 would start an extended key", {"\xc3\x93"}, ""},
        {"the keypad's 5 without NumLock is no key, as on DOS", {"\x1b[E\x1bOE\x1b[G"}, ""},
        {"OSC strings are read to their end, by BEL or ST", {"\x1b]2;PWNED 5\x07" "a\x1b]11;rgb:0/0/0\x1b\\" "b"},
         "ab"},
        {"a DCS reply split across reads", {"\x1bP1+r", "6b", "31\x1b\\" "c"}, "c"},
        {"Alt+Shift+P stays Alt+P", {"\x1bP"}, ext(0x19)},
    };
    for (const char* term : TERMINALS) {
        frontend::KeyCaps caps = frontend::key_caps_of(term);
        ASSERT_FALSE(caps.empty()) << "no terminfo entry " << term;
        KeyDecoder d(caps, true);
        for (const Case& c : cases) EXPECT_EQ(console_bytes(d, c.arrivals), c.keys) << term << ": " << c.what;
    }
}

TEST(KeyDecoder, TerminfoKeysAndTheKeypad) {
    // Keys only terminfo knows, and the keypad's digits where vt100's entry
    // calls them F5 to F10.
    KeyDecoder custom({{"kcud1", "\x1b[xB"}, {"kf2", "\x1b\x01"}});
    EXPECT_EQ(console_bytes(custom, {"\x1b[xB", "\x1b\x01"}), ext(0x50) + ext(0x3C));
    KeyDecoder vt100(frontend::key_caps_of("vt100"));
    EXPECT_EQ(console_bytes(vt100, {"\x1bOx\x1bOy\x1bOw"}), "897");
}

TEST(KeyDecoder, WaitsOnlyWhereMoreMayCome) {
    KeyDecoder d(frontend::key_caps_of("tmux-256color"));
    auto kind = [&](const std::string& s) {
        return d.decode((const uint8_t*)s.data(), s.size(), true).kind;
    };
    for (const char* partial : {"\x1b", "\x1b\x1b", "\x1bO", "\x1b[", "\x1b[2", "\x1b[1;5", "\xc3", "\x1b\xc3"})
        EXPECT_EQ(kind(partial), DecodedKey::NEED_MORE) << partial + 1;
    EXPECT_EQ(kind("\x1b[2~"), DecodedKey::KEY);
    EXPECT_EQ(kind("\x1b\x1bx"), DecodedKey::KEY);  // Esc, then x
    // Only Esc itself may turn out to be a key on its own: the short wait.
    EXPECT_TRUE(KeyDecoder::may_be_escape((const uint8_t*)"\x1b", 1));
    EXPECT_TRUE(KeyDecoder::may_be_escape((const uint8_t*)"\x1b\x1b", 2));
    EXPECT_FALSE(KeyDecoder::may_be_escape((const uint8_t*)"\x1bO", 2));
    EXPECT_FALSE(KeyDecoder::may_be_escape((const uint8_t*)"\x1b[1", 3));
}
