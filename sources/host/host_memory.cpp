#include "sources/host/host.h"

namespace emu::host {

void host_memory(Machine&) {}

}  // namespace emu::host
