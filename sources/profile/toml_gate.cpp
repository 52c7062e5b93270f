#include "sources/profile/toml_gate.h"

#include <cstdint>
#include <cstdio>

namespace profile {

namespace {

class Gate {
public:
    Gate(const std::string& file, std::string_view t) : file_(file), t_(t) {}

    std::string run() {
        if (!control_characters()) return error_;
        // A byte-order mark, which editors may put first, is skipped as the parser skips it.
        i_ = t_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        line_ = column_ = 1;
        while (i_ < t_.size() && error_.empty()) statement();
        return error_;
    }

private:
    const std::string& file_;
    std::string_view t_;
    size_t i_ = 0, line_ = 1, column_ = 1;
    std::string error_;

    bool at_end() const { return i_ >= t_.size(); }
    char peek(size_t ahead = 0) const { return i_ + ahead < t_.size() ? t_[i_ + ahead] : '\0'; }

    // Columns count characters, as the parser's messages do.
    void step() {
        unsigned char ch = (unsigned char)t_[i_++];
        if (ch == '\n') {
            line_++;
            column_ = 1;
        } else if ((ch & 0xC0) != 0x80) {
            column_++;
        }
    }

    void refuse(const std::string& what) {
        if (error_.empty()) error_ = file_ + ":" + std::to_string(line_) + ":" + std::to_string(column_) + ": " + what;
    }

    bool control_characters() {
        i_ = 0;
        while (!at_end()) {
            unsigned char ch = (unsigned char)peek();
            if ((ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || ch == 0x7F) {
                char what[64];
                std::snprintf(what, sizeof what, "control character %02Xh is not allowed in TOML", ch);
                refuse(what);
                return false;
            }
            step();
        }
        return true;
    }

    void blanks() {
        while (peek() == ' ' || peek() == '\t') step();
    }
    void comment() {
        while (!at_end() && peek() != '\n') step();
    }

    // Outside strings and comments TOML has ASCII only; the parser's
    // character tables are not made for anything else there.
    bool ascii_here() {
        unsigned char ch = (unsigned char)peek();
        if (ch < 0x80) return true;
        uint32_t cp = 0;
        int more = ch >= 0xF0 ? 3 : ch >= 0xE0 ? 2 : ch >= 0xC0 ? 1 : -1;
        cp = more == 3 ? ch & 0x07 : more == 2 ? ch & 0x0F : ch & 0x1F;
        for (int k = 1; k <= more; k++) {
            unsigned char c = (unsigned char)peek(k);
            if ((c & 0xC0) != 0x80) {
                more = -1;
                break;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        char what[96];
        if (more < 0) std::snprintf(what, sizeof what, "byte %02Xh is not UTF-8", ch);
        else std::snprintf(what, sizeof what, "character U+%04X is allowed only in strings and comments", cp);
        refuse(what);
        return false;
    }

    // A string of any of the four kinds, from its opening quote.
    void string() {
        char q = peek();
        bool escapes = q == '"';
        if (peek(1) == q && peek(2) == q) {
            for (int k = 0; k < 3; k++) step();
            while (!at_end()) {
                if (escapes && peek() == '\\') {
                    step();
                    // The parser asks its whitespace table about the character
                    // after a backslash, and after the blanks and line ends a
                    // line-ending backslash skips; the table fails on most
                    // characters beyond ASCII.
                    size_t k = 0;
                    while (peek(k) == ' ' || peek(k) == '\t') k++;
                    bool line_end = peek(k) == '\n' || (peek(k) == '\r' && peek(k + 1) == '\n');
                    if (line_end)
                        while (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n') step();
                    else
                        for (; k > 0; k--) step();
                    if ((unsigned char)peek() >= 0x80) {
                        refuse("a character beyond ASCII right after a backslash in a multi-line string "
                               "(write it as \\uXXXX)");
                        return;
                    }
                    if (!line_end && !at_end()) step();  // the escaped character
                } else if (peek() == q && peek(1) == q && peek(2) == q) {
                    for (int k = 0; k < 3; k++) step();
                    // Up to two quotes of the text may stand right before the closing three.
                    for (int k = 0; k < 2 && peek() == q; k++) step();
                    return;
                } else {
                    step();
                }
            }
            return;
        }
        step();
        while (!at_end() && peek() != '\n') {
            if (escapes && peek() == '\\') {
                step();
                if (!at_end() && peek() != '\n') step();
            } else if (peek() == q) {
                step();
                return;
            } else {
                step();
            }
        }
    }

    static bool bare(char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '-';
    }

    // A key, dotted or not, with the blanks after it.
    bool key() {
        size_t line = line_, column = column_;
        for (int parts = 1;; parts++) {
            if (parts > MAX_KEY_PARTS) {
                line_ = line;
                column_ = column;
                refuse("key of more than " + std::to_string(MAX_KEY_PARTS) + " parts (no profile key has so many)");
                return false;
            }
            char ch = peek();
            if (bare(ch)) {
                while (bare(peek())) step();
            } else if ((ch == '"' || ch == '\'') && peek(1) == ch && peek(2) == ch) {
                refuse("a key cannot be a multi-line string");
                return false;
            } else if (ch == '"' || ch == '\'') {
                string();
            } else {
                if (!ascii_here()) return false;
                if (at_end() || ch == '\n' || ch == '\r') refuse("a key is expected here");
                else refuse(std::string("a key cannot start with '") + ch + "'");
                return false;
            }
            blanks();
            if (peek() != '.') return true;
            step();
            blanks();
        }
    }

    // The value after `=`, to the end of its line (or of its last line, for
    // arrays and multi-line strings). Where a value must stand, the parser
    // takes for granted that one does: a missing one is refused here.
    void value() {
        char stack[MAX_VALUE_NESTING];
        int depth = 0;
        // 0: none expected; 1: after `=`; 2: after `[` or `,` of an array, where `]` may end it
        int expect = 1;
        while (!at_end() && error_.empty()) {
            char ch = peek();
            bool in_array = depth > 0 && stack[depth - 1] == '[';
            bool starts_bare = false;
            if (expect && ch != ' ' && ch != '\t') {
                bool array_gap = expect == 2 && in_array && (ch == '\n' || ch == '\r' || ch == '#');
                bool closes = expect == 2 && in_array && ch == ']';
                if (!array_gap && !closes && (ch == ',' || ch == ']' || ch == '}' || ch == '#' || ch == '\n' || ch == '\r')) {
                    refuse("a value is expected here");
                    return;
                }
                if (!array_gap) {
                    expect = 0;
                    starts_bare = !closes;
                }
            }
            if (ch == '\n' && depth == 0) return;
            if (ch == '#') {
                comment();
            } else if (ch == '"' || ch == '\'') {
                string();
            } else if (starts_bare && ch != '[' && ch != '{') {
                bare_value();
            } else if (ch == '[' || ch == '{') {
                if (depth == MAX_VALUE_NESTING) {
                    refuse("arrays and inline tables nested more than " + std::to_string(MAX_VALUE_NESTING) +
                           " deep (no profile value is)");
                    return;
                }
                stack[depth++] = ch;
                step();
                if (ch == '{') {
                    if (inline_key()) expect = 1;
                } else {
                    expect = 2;
                }
            } else if (ch == ']' || ch == '}') {
                if (depth > 0 && stack[depth - 1] == (ch == ']' ? '[' : '{')) depth--;
                step();
            } else if (ch == ',') {
                step();
                if (depth > 0 && stack[depth - 1] == '{') {
                    if (inline_key()) expect = 1;
                } else if (in_array) {
                    expect = 2;
                }
            } else if (!ascii_here()) {
                return;
            } else {
                step();
            }
        }
        if (expect && error_.empty()) refuse("a value is expected here");
    }

    bool digit(size_t at) const { return peek(at) >= '0' && peek(at) <= '9'; }
    bool digits(size_t at, size_t n) const {
        for (size_t k = 0; k < n; k++)
            if (!digit(at + k)) return false;
        return true;
    }

    // Digits of the given kind with single underscores between them, from
    // `at` (relative to the current character); the offset after them, or 0.
    size_t digit_run(size_t at, int base) const {
        auto is = [&](char c) {
            if (base == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            return c >= '0' && c < (char)('0' + base);
        };
        if (!is(peek(at))) return 0;
        for (at++;; at++) {
            if (peek(at) == '_' && is(peek(at + 1))) at++;
            else if (!is(peek(at))) return at;
        }
    }

    // HH:MM:SS with an optional fraction; the offset after it, or 0.
    size_t time_of_day(size_t at) const {
        if (!digits(at, 2) || peek(at + 2) != ':' || !digits(at + 3, 2) || peek(at + 5) != ':' || !digits(at + 6, 2))
            return 0;
        at += 8;
        if (peek(at) == '.') {
            if (!digit(at + 1)) return 0;
            for (at++; digit(at);) at++;
        }
        return at;
    }

    // The length of a date, a time or a date and time, 0 if none starts here
    // and SIZE_MAX if one starts but is malformed.
    size_t date_time() const {
        if (size_t t = time_of_day(0)) return t;
        if (!digits(0, 4) || peek(4) != '-') return 0;
        if (!digits(5, 2) || peek(7) != '-' || !digits(8, 2)) return SIZE_MAX;
        size_t at = 10;
        char sep = peek(at);
        if (!(sep == 'T' || sep == 't' || (sep == ' ' && digit(at + 1)))) return at;
        at = time_of_day(at + 1);
        if (!at) return SIZE_MAX;
        if (peek(at) == 'Z' || peek(at) == 'z') return at + 1;
        if (peek(at) == '+' || peek(at) == '-') {
            if (!digits(at + 1, 2) || peek(at + 3) != ':' || !digits(at + 4, 2)) return SIZE_MAX;
            return at + 6;
        }
        return at;
    }

    // The length of an integer or a float, 0 if malformed.
    size_t number() const {
        size_t at = 0;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b'))
            return digit_run(2, peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2);
        if (peek() == '+' || peek() == '-') at++;
        if (t_.substr(i_ + at, 3) == "inf" || t_.substr(i_ + at, 3) == "nan") return at + 3;
        at = peek(at) == '0' ? at + 1 : digit_run(at, 10);
        if (!at) return 0;
        if (peek(at) == '.' && !(at = digit_run(at + 1, 10))) return 0;
        if (peek(at) == 'e' || peek(at) == 'E') {
            at++;
            if (peek(at) == '+' || peek(at) == '-') at++;
            at = digit_run(at, 10);
        }
        return at;
    }

    // A value without quotes or brackets: a boolean, a number, a date or a
    // time, ended by a blank, a comma, a closing bracket, a comment or the
    // line's end. The parser trusts its first characters to tell which of
    // them follows, so anything else is refused here.
    void bare_value() {
        size_t n = 0;
        if (t_.substr(i_, 4) == "true") n = 4;
        else if (t_.substr(i_, 5) == "false") n = 5;
        else if ((n = date_time()) == 0) n = number();
        char end = n == SIZE_MAX ? 'x' : peek(n);
        bool ends = i_ + n >= t_.size() || end == ' ' || end == '\t' || end == '\n' || end == '\r' || end == ',' ||
                    end == ']' || end == '}' || end == '#';
        if (!n || n == SIZE_MAX || !ends) {
            if (!ascii_here()) return;
            refuse("not a well-formed value (a string, number, date, time, true or false)");
            return;
        }
        for (size_t k = 0; k < n; k++) step();
    }

    // After `{` or a `,` inside one: a key and its `=`, unless the table
    // ends; true when a value must follow.
    bool inline_key() {
        blanks();
        if (peek() == '}') return false;
        if (key() && peek() == '=') {
            step();
            return true;
        }
        return false;
    }

    void statement() {
        blanks();
        char ch = peek();
        if (at_end()) {
            return;  // blanks before the end of the file, with or without a line end
        } else if (ch == '\n' || ch == '\r') {
            step();
        } else if (ch == '#') {
            comment();
        } else if (ch == '[') {
            step();
            if (peek() == '[') step();
            blanks();
            if (key()) rest_of_line();
        } else if (key()) {
            if (peek() == '=') {
                step();
                value();
            } else {
                rest_of_line();
            }
        }
    }

    // What follows a header (or a key without `=`): the parser judges it;
    // strings are stepped over so that a quote in them cannot start one here.
    void rest_of_line() {
        while (!at_end() && peek() != '\n' && error_.empty()) {
            char ch = peek();
            if (ch == '#') comment();
            else if (ch == '"' || ch == '\'') string();
            else if (ascii_here()) step();
        }
    }
};

}  // namespace

std::string toml_gate(const std::string& file, std::string_view text) { return Gate(file, text).run(); }

std::string printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char ch = (unsigned char)s[i];
        bool c1 = ch == 0xC2 && i + 1 < s.size() && (unsigned char)s[i + 1] >= 0x80 && (unsigned char)s[i + 1] <= 0x9F;
        if (ch < 0x20 || ch == 0x7F || c1) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c1 ? (unsigned char)s[++i] : ch);
            out += hex;
        } else {
            out += (char)ch;
        }
    }
    return out;
}

}  // namespace profile
