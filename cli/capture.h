// `orvscan --capture OUT`: the machine ORVSCAN sees, recorded as a profile.
#pragma once
#include <string>

#include "emu/machine.h"

namespace cli {

// Runs the start-up probes on m with every read recorded, then writes the
// profile into OUT, which must not exist or be an empty directory. The
// profile appears whole or not at all. False with a one-line reason in error.
bool capture_machine(emu::Machine& m, const std::string& out, const std::string& source, std::string& error);

}  // namespace cli
