// The start-up snapshot: the eight records every page, the report and the
// machine-readable outputs show. Filled once, in a fixed order, and only
// read afterwards.
#pragma once

#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"
#include "sections/isa_pnp/isa_pnp.h"
#include "sections/legacy/legacy.h"
#include "sections/mca/mca.h"
#include "sections/memory/memory.h"
#include "sections/pci/pci.h"
#include "sections/processor/cpu.h"

struct Snapshot {
    SysInfo sys;
    CpuInfo cpu;
    BiosInfo bios;
    SmbiosInfo smbios;
    PciInfo pci;
    PnpInfo pnp;
    LegacyInfo legacy;
    McaInfo mca;
};

// Runs the start-up probes on the attached machine, in their order.
void gather_snapshot(Snapshot& s);
