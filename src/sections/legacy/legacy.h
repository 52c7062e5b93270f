// BIOS data area, interrupt masks and keyboard controller status.
#pragma once
#include <cstdint>
#include <cstdio>

struct LegacyInfo {
    uint16_t com_ports[4];
};

void probe_legacy(LegacyInfo& l);
void show_legacy(const LegacyInfo& l);
