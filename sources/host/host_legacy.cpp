#include "sources/host/host.h"

namespace emu::host {

void host_legacy(Machine&) {}

}  // namespace emu::host
