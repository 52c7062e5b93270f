// The running Linux machine as the machine model: read-only, without root.
// Each reader fills its part of the model and nothing else; what Linux does
// not expose stays absent, as on a PC without it. Every reader takes the
// file-system root it reads /sys, /proc and /dev below.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "emu/machine.h"
#include "sources/host/host_devmem.h"
#include "sources/host/host_fs.h"

namespace host {


// What a fill found out about its sources, beyond the machine model.
struct HostFill {
    // The processor is always the one this program runs on, below any root:
    // CPUID cannot be copied into a tree.
    bool processor_of_this_machine = true;
    // The files and directories host mode reads (host_paths()) that the root
    // holds; empty for a tree that holds none of them.
    std::vector<std::string> found;
};

// Everything host mode reads, as paths on the machine: a file, or a
// directory whose entries it reads.
const std::vector<std::string>& host_paths();

// All readers in their order (see host.cpp for why this order).
HostFill fill_from_host(emu::Machine& m, const HostFs& fs = HostFs());

// What the data area needs to know from the other readers.
struct LegacyFacts {
    uint16_t conventional_kb = 0;  // what INT 12h answers; 0 when unknown
    bool fpu = false;              // the processor reports a coprocessor
};

// host_memory.cpp: INT 12h, INT 15h AH=88h, DOS, no XMS. Returns the
// conventional memory INT 12h answers, in KB (0 when unknown).
uint16_t host_memory(emu::Machine& m, const HostFs& fs);
// host_cpu.cpp: CPUID and EFLAGS on the real processor. Returns whether it
// reports a coprocessor (CPUID leaf 1 EDX bit 0).
bool host_cpu(emu::Machine& m);
// host_firmware.cpp: the real BIOS segment, when /dev/mem gave it.
void host_bios_rom(emu::Machine& m, const LowMemory& low);
// host_smbios.cpp: an SMBIOS table below 1 MB and its 2.x entry point.
void host_smbios(emu::Machine& m, const HostFs& fs);
// host_firmware.cpp: without the real segment, the BIOS identification from
// /sys/class/dmi/id (vendor and version text, date stamp, model byte).
void host_bios_identification(emu::Machine& m, const HostFs& fs, const LowMemory& low);
// host_pnp.cpp: the PnP BIOS over /sys/bus/pnp; uses a "$PnP" structure
// of the BIOS segment, else places one in free space.
void host_pnp(emu::Machine& m, const HostFs& fs);
// host_pci.cpp: the PCI BIOS over /sys/bus/pci.
void host_pci(emu::Machine& m, const HostFs& fs);
// host_legacy.cpp: BIOS data area, INT 11h, ports 21h, A1h, 64h.
void host_legacy(emu::Machine& m, const HostFs& fs, const LowMemory& low, const LegacyFacts& facts);
// host_video.cpp: our emulated VGA colour text mode, with its data area fields.
void host_video(emu::Machine& m);

}  // namespace host
