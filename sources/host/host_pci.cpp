// The PCI BIOS of the running machine, built from /sys/bus/pci/devices.
// Only domain 0000 is taken: a real-mode PCI BIOS reaches no other.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "emu/pci_install.h"
#include "sources/host/host.h"
#include "sources/profile/pci_config_text.h"

namespace emu::host {

void host_pci(Machine& m) {
    const char* root = "/sys/bus/pci/devices";
    DIR* dir = opendir(root);
    if (!dir) return;  // no PCI on this machine (or no sysfs): no PCI BIOS
    bool any = false;
    uint8_t last_bus = 0;
    while (dirent* e = readdir(dir)) {
        uint16_t bdf = 0;
        std::string name = e->d_name;
        if (name.size() != 12 || name.compare(0, 5, "0000:") != 0) continue;  // other domains left out
        if (!profile::parse_pci_bdf(name, &bdf)) continue;
        std::array<uint8_t, 256> space;
        // Only the first 64 bytes are read, as root too: they hold every register
        // the scan reads, an unprivileged read stops there anyway, and each byte
        // of a device's configuration space can cost a trapped access in a VM.
        // The rest reads 00h.
        space.fill(0x00);
        std::string path = std::string(root) + "/" + name + "/config";
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t n = pread(fd, space.data(), 0x40, 0);
        close(fd);
        if (n < 0x40) continue;  // not even the header: leave the function out
        m.pci.config[bdf] = space;
        any = true;
        if ((bdf >> 8) > last_bus) last_bus = (uint8_t)(bdf >> 8);
    }
    closedir(dir);
    if (!any) return;

    // CL is the highest bus present.
    m.pci.present = true;
    m.pci.install = pci21_install_answer(last_bus);
}

}  // namespace emu::host
