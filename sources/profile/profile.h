// Machine profiles: a directory with machine.toml and the files it names.
#pragma once
#include <stdexcept>
#include <string>

#include "emu/machine.h"

namespace emu {

// Thrown with one line that names the file, the key or line, and the fault.
struct ProfileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Loads DIR/machine.toml into m (which starts as a powered-on blank PC).
void load_profile(const std::string& dir, Machine& m);

}  // namespace emu
