// A lexical check of machine.toml before the TOML parser sees it: what the
// parser would choke on, or what no profile can use, is refused here with
// its line and column.
#pragma once
#include <string>
#include <string_view>

namespace profile {

// Keys of more parts (a.b.c...) and values nested deeper ([[...]], {{...}})
// than this are refused: no profile table goes half as deep, and the parser
// recurses per part.
constexpr int MAX_KEY_PARTS = 8;
constexpr int MAX_VALUE_NESTING = 8;

// Empty when `text` may go to the parser; otherwise "FILE:LINE:COLUMN: what".
// Refused: control characters other than tab, line feed and carriage return;
// characters beyond ASCII outside strings and comments; a key that starts
// with a character no key starts with; keys and nesting beyond the limits;
// a value without quotes that is no well-formed boolean, number, date or
// time, or that runs into anything but a blank, a comma, a closing bracket,
// a comment or the line's end; a multi-line string as a key, and in a
// multi-line basic string a character beyond ASCII after a backslash (or
// after what a line-ending backslash skips). A byte-order mark at the start
// is skipped.
std::string toml_gate(const std::string& file, std::string_view text);

// `s` with control characters (C0, DEL and C1) written as \xHH, so that text
// taken from a file cannot steer the terminal a message is shown on.
std::string printable(std::string_view s);

}  // namespace profile
