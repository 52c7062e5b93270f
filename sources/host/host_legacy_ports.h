// The serial and parallel ports Linux knows of, in BIOS order; shared by the
// data area (host_legacy.cpp) and the equipment word (host_cpu.cpp).
#pragma once
#include <cstdint>
#include <vector>

namespace emu::host {

std::vector<uint16_t> host_serial_ports();    // at most 4
std::vector<uint16_t> host_parallel_ports();  // at most 4 (the fourth goes nowhere in the data area)

}  // namespace emu::host
