// Micro Channel: system configuration, POS registers, adapters.
#pragma once
#include <cstdint>
#include <cstdio>

struct McaInfo {
    uint16_t sysconf_valid;
};

void probe_mca(McaInfo& m);
void show_mca(const McaInfo& m);
