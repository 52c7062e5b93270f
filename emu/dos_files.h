// Set-up of the emulated DOS file services (platform/dosfile.h) by the
// composition root.
#pragma once
#include <string>

namespace emu {

// The program's name databases are read from the Linux directory `dir`
// instead of the current directory; an empty dir goes back to the current
// directory. False, with the reason in `error`, when dir does not exist, is
// not a directory or cannot be written as a DOS path.
bool set_database_dir(const std::string& dir, std::string& error);

}  // namespace emu
