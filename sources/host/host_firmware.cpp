#include "sources/host/host.h"

namespace emu::host {

void host_firmware(Machine&) {}

}  // namespace emu::host
