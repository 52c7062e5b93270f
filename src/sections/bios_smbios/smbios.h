// The SMBIOS 2.x reader.
#pragma once
#include <cstdint>
#include <cstdio>

struct SmbiosInfo {
    uint16_t cpu_mhz;
};

void probe_smbios(SmbiosInfo& s);
