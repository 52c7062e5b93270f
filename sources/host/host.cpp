#include "sources/host/host.h"

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

const std::vector<std::string>& host_paths() {
    static const std::vector<std::string> paths = {
        "/sys/firmware/dmi/tables", "/sys/class/dmi/id",     "/sys/firmware/memmap",   "/proc/iomem",
        "/sys/bus/pci/devices",     "/sys/bus/pnp/devices",  "/sys/class/tty",         "/proc/sys/dev/parport",
        "/sys/block",               "/sys/bus/serio/devices", "/dev/mem",              "/dev/port"};
    return paths;
}

HostFill fill_from_host(Machine& m, const HostFs& fs) {
    HostFill fill;
    for (const std::string& p : host_paths()) {
        if (fs.exists(p)) fill.found.push_back(p);
    }
    m.name = "host";
    // Each reader names its own source when it finds one.
    m.host_sources = {{"system", "built"}, {"cpu", "processor"}, {"bios", "none"}, {"smbios", "none"},
                      {"pci", "none"},     {"pnp", "none"},       {"legacy", "built"}, {"mca", "none"},
                      {"ports", "no_access"}};
    const LowMemory low = read_low_memory(fs);  // the one read of /dev/mem
    LegacyFacts facts;
    facts.conventional_kb = host_memory(m, fs);
    facts.fpu = host_cpu(m);
    // The BIOS area: the real segment first, then the SMBIOS table (which
    // may keep the firmware's own address) and its entry point, then what
    // goes into the free space that is left.
    host_bios_rom(m, low);
    host_smbios(m, fs);
    host_bios_identification(m, fs, low);
    host_pnp(m, fs);
    host_pci(m, fs);
    host_legacy(m, fs, low, facts);
    // Last: the emulated video BIOS owns the video fields of the data area,
    // whatever the real data area copied by host_legacy held there.
    host_video(m);
    return fill;
}

}  // namespace host
