// The SMBIOS scan and walk and the BIOS identification over arbitrary memory
// images. The first byte picks the layout: raw (the input fills the BIOS
// segment and its last bytes the segment's tail) or built (a valid entry
// point whose table fields come from the input, the rest of the input as the
// table, wherever the entry point says it lies). BIOS identification scans
// the whole segment twelve times, so it runs for about one input in 64,
// picked by the byte sum (a plain flag bit would be found and set by the
// fuzzer's comparison tracing at once).
#include <cstdint>
#include <cstring>

#include "emu/machine.h"
#include "platform/pcdata.h"
#include "platform/smbios_layout.h"
#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"

namespace {

// What the last input wrote: cleared before the next, instead of the whole
// megabyte.
struct Written {
    uint32_t at;
    size_t n;
};
Written g_written[4];
int g_written_count = 0;

void put(emu::Machine& m, uint32_t at, const uint8_t* data, size_t n) {
    if (at >= emu::MEM_SIZE) return;
    if (n > emu::MEM_SIZE - at) n = emu::MEM_SIZE - at;
    std::memcpy(m.mem->data() + at, data, n);
    if (g_written_count < 4) g_written[g_written_count++] = Written{at, n};
}

void clear_written(emu::Machine& m) {
    for (int i = 0; i < g_written_count; i++) std::memset(m.mem->data() + g_written[i].at, 0, g_written[i].n);
    g_written_count = 0;
}

void built_entry_point(emu::Machine& m, const uint8_t* data, size_t size) {
    uint8_t f[10] = {};
    std::memcpy(f, data, size < sizeof f ? size : sizeof f);
    uint16_t length = le16(f);
    // mostly in the first megabyte, near its end; sometimes anywhere
    uint32_t address = (f[5] & 0x80) ? le32(f + 2) : 0xE0000u + (le16(f + 2) & 0x1FFFFu);
    uint16_t count = le16(f + 6);
    uint32_t ep_at = 0xF0000u + (le16(f + 8) & 0xFFF0u);
    if (ep_at > 0xFFFE0u) ep_at = 0xFFFE0u;

    uint8_t e[SMBIOS_EP_MIN_LENGTH] = {'_', 'S', 'M', '_', 0, SMBIOS_EP_MIN_LENGTH, 2, 8};
    std::memcpy(e + SMBIOS_EP_INTERMEDIATE_ANCHOR, "_DMI_", 5);
    put_le16(e + SMBIOS_EP_TABLE_LENGTH, length);
    put_le32(e + SMBIOS_EP_TABLE_ADDRESS, address);
    put_le16(e + SMBIOS_EP_STRUCTURE_COUNT, count);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < SMBIOS_EP_INTERMEDIATE_LENGTH; i++) sum = (uint8_t)(sum + e[SMBIOS_EP_INTERMEDIATE_ANCHOR + i]);
    e[SMBIOS_EP_INTERMEDIATE_CHECKSUM] = (uint8_t)-sum;
    sum = 0;
    for (uint8_t b : e) sum = (uint8_t)(sum + b);
    e[SMBIOS_EP_CHECKSUM] = (uint8_t)-sum;

    if (size > sizeof f && address < emu::MEM_SIZE) put(m, address, data + sizeof f, size - sizeof f);
    put(m, ep_at, e, sizeof e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static emu::Machine* m = [] {
        auto* mm = new emu::Machine;
        emu::attach(mm);
        return mm;
    }();
    if (size == 0) return 0;
    clear_written(*m);
    uint8_t mode = data[0];
    data++;
    size--;
    if (mode & 1) {
        built_entry_point(*m, data, size);
    } else {
        put(*m, 0xF0000, data, size < 0x10000 ? size : 0x10000);
        size_t tail = size < 0x20 ? size : 0x20;
        put(*m, 0x100000 - (uint32_t)tail, data + size - tail, tail);
    }

    SmbiosInfo s;
    probe_smbios(s);
    if (s.table_accessible && (s.table_address >= 0x100000 || s.table_address + s.table_length > 0x100000)) __builtin_trap();
    unsigned sum = mode;
    for (size_t i = 0; i < size; i++) sum += data[i];
    if ((sum & 63) == 0) {
        BiosInfo b;
        probe_bios(b);
    }
    return 0;
}
