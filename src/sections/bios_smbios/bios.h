// BIOS identification from the ROM image: vendor, date stamp, model byte.
#pragma once
#include <cstdint>
#include <cstdio>

struct BiosInfo {
    char vendor[32];
};

void probe_bios(BiosInfo& b);
