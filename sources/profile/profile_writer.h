// Writing a machine as a profile: the counterpart of the loader, for
// `orvscan --capture`.
#pragma once
#include <string>

#include "emu/machine.h"

namespace profile {


// Writes into dir (an existing, empty directory) the profile of what the
// program read from m during the run recorded in m.log and m.mem_reads: the
// memory bytes it read, the ports it read, the answers of every service it
// called, the PCI configuration spaces of the functions it found, the PnP
// nodes it fetched, the CPUID leaves it asked, and the video state the
// screen starts from. Throws std::runtime_error with one line on failure.
void write_profile(emu::Machine& m, const std::string& dir, const std::string& description);

}  // namespace profile
