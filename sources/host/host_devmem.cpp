/*
 * Reads the BIOS segment and the BIOS data area through /dev/mem and keeps each when its content
 * looks like what a legacy BIOS leaves. read_low_memory judges the two reads separately, so one
 * can be kept while the other is dropped. A read that fails sets neither the read flag nor the
 * dropped flag.
 */
#include "sources/host/host_devmem.h"
#include "platform/pcdata.h"

namespace host {

namespace {

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }
unsigned two_digits(const uint8_t* p) { return (unsigned)(p[0] - '0') * 10u + (unsigned)(p[1] - '0'); }

}  // namespace

bool legacy_bios_image(const std::vector<uint8_t>& segment) {
    if (segment.size() != PC_BIOS_SEGMENT_SIZE) return false;
    if (segment[PC_BIOS_RESET_ENTRY - PC_BIOS_SEGMENT] != 0xEA) return false;  // JMP FAR
    const uint8_t* d = &segment[PC_BIOS_DATE_STAMP - PC_BIOS_SEGMENT];
    for (uint32_t i = 0; i < PC_BIOS_DATE_LENGTH; i++) {
        // Offsets 2 and 5 hold the slashes: "07/15/95" passes, while "13/15/95" gets past this
        // loop and fails on the month.
        if ((i == 2 || i == 5) ? d[i] != '/' : !digit(d[i])) return false;
    }
    const unsigned month = two_digits(d), day = two_digits(d + 3);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool bda_filled(const std::array<uint8_t, BDA_SIZE>& bda) {
    // Byte 12h lies between the two words and does not count.
    return (bda[0x10] | bda[0x11] | bda[0x13] | bda[0x14]) != 0;
}

LowMemory read_low_memory(const HostFs& fs) {
    LowMemory low;
    std::vector<uint8_t> rom(PC_BIOS_SEGMENT_SIZE);
    if (fs.read_at("/dev/mem", PC_BIOS_SEGMENT, rom.data(), rom.size())) {
        low.rom_read = legacy_bios_image(rom);
        low.rom_dropped = !low.rom_read;
        if (low.rom_read) low.rom = std::move(rom);
    }
    if (fs.read_at("/dev/mem", BDA_ADDRESS, low.bda.data(), low.bda.size())) {
        low.bda_read = bda_filled(low.bda);
        low.bda_dropped = !low.bda_read;
        if (!low.bda_read) low.bda.fill(0);
    }
    return low;
}

}  // namespace host
