#include "sections/processor/cpu.h"

#include <cstring>

void probe_cpu(CpuInfo& c) { std::memset(&c, 0, sizeof c); }
void show_cpu(const CpuInfo&) {}
