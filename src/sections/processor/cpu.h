// Processor and FPU detection and the processor page.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuInfo {
    uint16_t cpu_mhz;
};

void probe_cpu(CpuInfo& c);
void show_cpu(const CpuInfo& c);
