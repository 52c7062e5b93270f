// The TOML parser, included through here everywhere so that every file sees
// it the same way. Hostile input never reaches its assertions: the text is
// checked first (toml_gate.h) for what the parser is not made for.
#pragma once
// The implementation is compiled once, in toml_impl.cpp, for every includer.
#define TOML_HEADER_ONLY 0
#include <toml++/toml.h>
