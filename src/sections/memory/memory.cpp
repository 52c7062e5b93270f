#include "sections/memory/memory.h"

#include <cstring>

void probe_system(SysInfo& s) { std::memset(&s, 0, sizeof s); }
void show_system(const SysInfo&, const BiosInfo&, const SmbiosInfo&) {}
void show_memory(const SysInfo&) {}
void show_diagnostics(const SysInfo&) {}
