// ISA evidence and the Plug and Play BIOS.
#pragma once
#include <cstdint>
#include <cstdio>

struct PciInfo;

struct PnpInfo {
    uint16_t isa_compatible;
};

void probe_isa_pnp(PnpInfo& p, const PciInfo* pci);
void show_isa_pnp(const PnpInfo& p);
void write_isa_pnp(FILE* f, const PnpInfo& p);
