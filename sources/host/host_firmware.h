// The host readers of memory sizes and firmware tables with their Linux
// file names as parameters, so that tests can hand them prepared files.
#pragma once
#include <string>

#include "emu/machine.h"

namespace emu::host {

// INT 12h and INT 15h AH=88h answers from a memmap directory in the layout of
// /sys/firmware/memmap (N/start, N/end, N/type), else from an iomem file.
void host_memory_from(Machine& m, const std::string& memmap_dir, const std::string& iomem_file);

// Places a 2.x SMBIOS entry point (and its table, when that ends at or below
// 1 MB) from files in the layout of /sys/firmware/dmi/tables.
void place_smbios_from(Machine& m, const std::string& entry_point_file, const std::string& table_file);

}  // namespace emu::host
