// The TOML parser's implementation, compiled into the program once: linking
// its shared library would bring the whole shared C++ runtime with it and
// make every start resolve thousands of symbols.
#define TOML_IMPLEMENTATION
#include "sources/profile/toml.h"
