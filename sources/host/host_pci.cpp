// The PCI BIOS of the running machine, built from /sys/bus/pci/devices.
// Only domain 0000 is taken: a real-mode PCI BIOS reaches no other.
#include <array>
#include <string>

#include "emu/pci_bdf.h"
#include "emu/pci_install.h"
#include "sources/host/host.h"

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

void host_pci(Machine& m, const HostFs& fs) {
    const std::string root = "/sys/bus/pci/devices";
    bool any = false;
    uint8_t last_bus = 0;
    for (const std::string& name : fs.list(root)) {
        uint16_t bdf = 0;
        if (name.size() != 12 || name.compare(0, 5, "0000:") != 0) continue;  // other domains left out
        if (!parse_pci_bdf(name, &bdf)) continue;
        std::array<uint8_t, 256> space;
        // Only the first 64 bytes are read, as root too: they hold every register
        // the scan reads, an unprivileged read stops there anyway, and each byte
        // of a device's configuration space can cost a trapped access in a VM.
        // The rest reads 00h. Not even the header: the function is left out.
        space.fill(0x00);
        if (!fs.read_at(root + "/" + name + "/config", 0, space.data(), 0x40)) continue;
        m.pci.config[bdf] = space;
        any = true;
        if ((bdf >> 8) > last_bus) last_bus = (uint8_t)(bdf >> 8);
    }
    if (!any) return;  // no PCI on this machine (or no sysfs): no PCI BIOS

    // CL is the highest bus present.
    m.pci.present = true;
    m.pci.install = pci21_install_answer(last_bus);
    m.host_sources["pci"] = "built";
}

}  // namespace host
