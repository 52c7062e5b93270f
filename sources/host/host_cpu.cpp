#include "sources/host/host.h"

namespace emu::host {

void host_cpu(Machine&) {}

}  // namespace emu::host
