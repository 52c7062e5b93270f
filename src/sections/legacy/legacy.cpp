#include "sections/legacy/legacy.h"

#include <cstring>

void probe_legacy(LegacyInfo& l) { std::memset(&l, 0, sizeof l); }
void show_legacy(const LegacyInfo&) {}
