#include "snapshot/snapshot.h"

void gather_snapshot(Snapshot& s) {
    probe_system(s.sys);
    probe_cpu(s.cpu);
    probe_bios(s.bios);
    probe_smbios(s.smbios);
    // The processor clock comes only from the SMBIOS processor structure.
    s.cpu.cpu_mhz = s.smbios.cpu_mhz;
    probe_pci(s.pci);
    probe_isa_pnp(s.pnp, &s.pci);  // reads the ISA-bridge flag of the PCI record
    probe_legacy(s.legacy);
    probe_mca(s.mca);
}
