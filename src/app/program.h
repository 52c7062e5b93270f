// The program: start-up probes, the menu loop and its dispatch, shut-down.
#pragma once
#include <cstdint>

struct CpuInfo;
struct SmbiosInfo;

// The whole interactive run on the attached machine; returns the exit status 0.
int program_main(void);

// The start-up probes, then section n's screen writer (1..8) with no page
// open, so its text goes to standard output. Returns 0, or 2 for a bad n.
int program_show(int n);

// The start-up snapshot, for tests.
const CpuInfo& program_cpu_info(void);
const SmbiosInfo& program_smbios_info(void);
