// PCI bus scan through the PCI BIOS, naming and the PCI page.
#pragma once
#include <cstdint>
#include <cstdio>

struct PciInfo {
    uint16_t bios_present;
    uint16_t isa_bridge_found;
};

void probe_pci(PciInfo& p);
void show_pci(const PciInfo& p);
