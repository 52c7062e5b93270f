#include "sources/host/host.h"

namespace emu::host {

void fill_from_host(Machine& m) {
    m.name = "host";
    host_memory(m);
    host_firmware(m);
    host_pci(m);
    host_cpu(m);
    host_legacy(m);
    host_video(m);
}

}  // namespace emu::host
