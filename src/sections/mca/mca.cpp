#include "sections/mca/mca.h"

#include <cstring>

void probe_mca(McaInfo& m) { std::memset(&m, 0, sizeof m); }
void show_mca(const McaInfo&) {}
