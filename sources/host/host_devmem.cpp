#include "sources/host/host_devmem.h"

namespace host {

LowMemory read_low_memory(const HostFs& fs) {
    LowMemory low;
    std::vector<uint8_t> rom(BIOS_SEGMENT_SIZE);
    if (fs.read_at("/dev/mem", BIOS_SEGMENT, rom.data(), rom.size())) {
        low.rom = std::move(rom);
        low.rom_read = true;
    }
    low.bda_read = fs.read_at("/dev/mem", BDA_ADDRESS, low.bda.data(), low.bda.size());
    return low;
}

}  // namespace host
