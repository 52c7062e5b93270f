#include "sections/pci/pci.h"

#include <cstring>

void probe_pci(PciInfo& p) { std::memset(&p, 0, sizeof p); }
void show_pci(const PciInfo&) {}
