#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "sources/host/host.h"

// The BIOS data area, the equipment word INT 11h answers, and ports 21h, A1h
// and 64h. With /dev/mem readable the real data area is used (and INT 11h
// then answers its equipment word, as a BIOS does); otherwise each field
// comes from the Linux source that means the same thing and fields without
// one stay 0. The video fields belong to the emulated video BIOS (host_video).

namespace emu::host {

namespace {

bool starts_with(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

void put_word(Machine& m, uint32_t addr, uint16_t v) {
    m.at(addr) = (uint8_t)(v & 0xFF);
    m.at(addr + 1) = (uint8_t)(v >> 8);
}

void put_dword(Machine& m, uint32_t addr, uint32_t v) {
    put_word(m, addr, (uint16_t)(v & 0xFFFF));
    put_word(m, addr + 2, (uint16_t)(v >> 16));
}

// Serial ports from /sys/class/tty/ttySn: a port exists when the kernel found
// a UART there (type is not 0, PORT_UNKNOWN) and it has an I/O port; the
// BIOS lists them without gaps, ttyS0 first.
std::vector<uint16_t> serial_ports(const HostFs& fs) {
    std::vector<uint16_t> v;
    for (const auto& [n, name] : numbered_entries(fs, "/sys/class/tty", "ttyS")) {
        const std::string dir = "/sys/class/tty/" + name;
        unsigned long long type = 0, port = 0;
        if (!fs.read_number(dir + "/type", &type) || type == 0) continue;
        if (!fs.read_number(dir + "/port", &port) || port == 0 || port > 0xFFFF) continue;
        v.push_back((uint16_t)port);
        if (v.size() == 4) break;
    }
    return v;
}

// Parallel ports from the parport driver's /proc/sys/dev/parport/parportN/
// base-addr (first number: the SPP base), parport0 first.
std::vector<uint16_t> parallel_ports(const HostFs& fs) {
    std::vector<uint16_t> v;
    for (const auto& [n, name] : numbered_entries(fs, "/proc/sys/dev/parport", "parport")) {
        unsigned long long base = 0;
        if (!fs.read_number("/proc/sys/dev/parport/" + name + "/base-addr", &base) || base == 0 || base > 0xFFFF)
            continue;
        v.push_back((uint16_t)base);
        if (v.size() == 4) break;
    }
    return v;
}

// Whole disks a BIOS would count: block devices backed by a device that are
// not removable. Loop, RAM, zram, device-mapper and md devices have no
// backing device; the name test keeps them out even where they do.
uint8_t hard_disks(const HostFs& fs) {
    unsigned count = 0;
    for (const std::string& name : fs.list("/sys/block")) {
        if (name[0] == '.') continue;
        if (starts_with(name, "loop") || starts_with(name, "ram") || starts_with(name, "zram") ||
            starts_with(name, "dm-") || starts_with(name, "md") || starts_with(name, "sr") ||
            starts_with(name, "fd") || starts_with(name, "nbd"))
            continue;
        const std::string dir = "/sys/block/" + name;
        if (!fs.exists(dir + "/device")) continue;
        if (fs.read_line(dir + "/removable") != "0") continue;
        count++;
    }
    return (uint8_t)std::min(count, 255u);
}

// Timer ticks since local midnight at the PIT rate of 1193182 / 65536 Hz.
uint32_t ticks_since_midnight() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t now = ts.tv_sec;
    tm local{};
    if (!localtime_r(&now, &local)) return 0;
    double secs = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
    double ticks = std::floor(secs * (1193182.0 / 65536.0));
    if (ticks < 0) ticks = 0;
    if (ticks > 0x1800AF) ticks = 0x1800AF;  // the BIOS wraps to 0 at 1800B0h
    return (uint32_t)ticks;
}

// The equipment word a BIOS would build: coprocessor (bit 1), the 80x25
// colour text mode our emulated screen starts in (bits 5-4 = 10b), and the
// serial (bits 11-9) and parallel (bits 15-14) port counts. Linux names no
// diskette drive the BIOS way, so bits 0 and 7-6 stay 0.
uint16_t equipment_word(bool fpu, size_t com, size_t lpt) {
    uint16_t word = 0x0020;
    if (fpu) word |= 0x0002;
    word |= (uint16_t)((std::min<size_t>(com, 7) & 0x7u) << 9);
    word |= (uint16_t)((std::min<size_t>(lpt, 3) & 0x3u) << 14);
    return word;
}

}  // namespace

void host_legacy(Machine& m, const HostFs& fs, const LowMemory& low, const LegacyFacts& facts) {
    uint16_t word;
    if (low.bda_read) {
        for (uint32_t i = 0; i < BDA_SIZE; i++) m.at(BDA_ADDRESS + i) = low.bda[i];
        word = (uint16_t)(m.at(0x410) | (m.at(0x411) << 8));
    } else {
        std::vector<uint16_t> com = serial_ports(fs);
        for (size_t i = 0; i < com.size() && i < 4; i++) put_word(m, 0x400 + 2 * (uint32_t)i, com[i]);
        std::vector<uint16_t> lpt = parallel_ports(fs);
        for (size_t i = 0; i < lpt.size() && i < 3; i++) put_word(m, 0x408 + 2 * (uint32_t)i, lpt[i]);
        word = equipment_word(facts.fpu, com.size(), lpt.size());
        put_word(m, 0x410, word);
        put_word(m, 0x413, facts.conventional_kb);
        put_dword(m, 0x46C, ticks_since_midnight());
        m.at(0x475) = hard_disks(fs);
    }
    RegAnswer a;
    a.set(R_EAX, 0xFFFF, word);
    m.int11 = a;

    for (uint16_t port : {(uint16_t)0x21, (uint16_t)0xA1, (uint16_t)0x64}) {
        uint8_t b = 0xFF;
        if (!fs.read_at("/dev/port", port, &b, 1)) b = 0xFF;
        m.ports[port] = b;
    }
}

}  // namespace emu::host
