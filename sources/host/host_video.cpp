#include "sources/host/host.h"

namespace emu::host {

void host_video(Machine&) {}

}  // namespace emu::host
