#include "sources/host/host.h"

namespace emu::host {

void host_pci(Machine&) {}

}  // namespace emu::host
