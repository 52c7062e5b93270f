// The running Linux machine as the machine model: read-only, without root.
// Each reader fills its part of the model and nothing else; what Linux does
// not expose stays absent, as on a PC without it.
#pragma once
#include "emu/machine.h"

namespace emu::host {

void fill_from_host(Machine& m);

void host_memory(Machine& m);   // host_memory.cpp: memory map (INT 12h, 15h AH=88h), DOS, no XMS
void host_firmware(Machine& m); // host_firmware.cpp: BIOS segment and SMBIOS entry point and table
void host_pci(Machine& m);      // host_pci.cpp: PCI BIOS over /sys/bus/pci
void host_cpu(Machine& m);      // host_cpu.cpp: CPUID and EFLAGS on the real processor, INT 11h
void host_legacy(Machine& m);   // host_legacy.cpp: BIOS data area, ports 21h, A1h, 64h
void host_video(Machine& m);    // host_video.cpp: our emulated VGA colour text mode

}  // namespace emu::host
