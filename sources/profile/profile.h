// Machine profiles: a directory with machine.toml and the files it names.
#pragma once
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "emu/machine.h"

namespace profile {


// `s` with control characters written as \xHH (toml_gate.h).
std::string printable(std::string_view s);

// Thrown with one line that names the file, the key or line, and the fault.
// What it quotes from a file is shown with control characters escaped, so
// that no file can steer the terminal the message lands on.
struct ProfileError : std::runtime_error {
    explicit ProfileError(const std::string& what) : std::runtime_error(profile::printable(what)) {}
};

// Loads DIR/machine.toml into m (which starts as a powered-on blank PC).
void load_profile(const std::string& dir, emu::Machine& m);

// The files of a profile held in memory, by name.
using ProfileFiles = std::map<std::string, std::string, std::less<>>;

// The same loader for a machine.toml held in memory: the files it names come
// from `files`, and `dir` only labels the messages. A refused profile gives
// false and the line load_profile would throw in *error.
bool load_profile_text(std::string_view toml_text, const ProfileFiles& files, const std::string& dir, emu::Machine& m,
                       std::string* error = nullptr);

}  // namespace profile
