// The host readers' parsers over arbitrary input. The first byte picks one:
// even, the PnP node built from a Linux device's `id` and `resources` files
// (the rest of the input, split at its first NUL); odd, the SMBIOS placement
// from an entry point (anchor "_SM_" or "_SM3_" by bit 1, then the entry
// point's other bytes) and a table (the rest), followed by the program's own
// SMBIOS probe of the result.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emu/machine.h"
#include "sections/bios_smbios/smbios.h"
#include "sources/host/host_pnp.h"
#include "sources/host/host_smbios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    data++;
    size--;
    if ((pick & 1) == 0) {
        const uint8_t* nul = (const uint8_t*)std::memchr(data, 0, size);
        const uint8_t* split = nul ? nul : data + size;
        const std::string ids(data, split), resources(nul ? nul + 1 : split, data + size);
        const std::vector<uint8_t> node = host::pnp_node_from_linux(0, ids, resources);
        if (!node.empty() && (node.size() > 2048 || (size_t)(node[0] | node[1] << 8) != node.size())) __builtin_trap();
        return 0;
    }
    const bool v3 = pick & 2;
    std::vector<uint8_t> ep(v3 ? 0x18 : 0x1F, 0);
    std::memcpy(ep.data(), v3 ? "_SM3_" : "_SM_", v3 ? 5 : 4);
    const size_t head = std::min(size, ep.size() - (v3 ? 5 : 4));
    std::memcpy(ep.data() + (v3 ? 5 : 4), data, head);
    const std::vector<uint8_t> table(data + head, data + size);
    // One machine for every run. What an input can write is the BIOS area
    // from E0000h on and the table where its entry point puts it: that is
    // cleared again afterwards, so the next input starts from blank memory.
    static emu::Machine* m = new emu::Machine;
    host::smbios_from_tables(*m, ep, table);
    emu::attach(m);
    SmbiosInfo s;
    probe_smbios(s);
    emu::attach(nullptr);
    uint64_t address = 0;
    for (int i = v3 ? 7 : 3; i >= 0; i--) address = address << 8 | ep[(v3 ? 0x10 : 0x18) + (size_t)i];
    if (address < emu::MEM_SIZE)
        std::memset(m->mem->data() + address, 0, std::min<uint64_t>(table.size(), emu::MEM_SIZE - address));
    std::memset(m->mem->data() + 0xE0000, 0, emu::MEM_SIZE - 0xE0000);
    return 0;
}
