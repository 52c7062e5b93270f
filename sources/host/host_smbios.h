// SMBIOS in host mode from the firmware's own entry point and table.
#pragma once
#include <cstdint>
#include <vector>

#include "emu/machine.h"

namespace host {


// Places the table below 1 MB and a 2.x entry point for it, from the bytes of
// /sys/firmware/dmi/tables/smbios_entry_point and .../DMI. False when they
// give nothing a 2.x entry point can describe.
bool smbios_from_tables(emu::Machine& m, const std::vector<uint8_t>& ep, const std::vector<uint8_t>& table);

}  // namespace host
