#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "emu/video_layout.h"
#include "sources/host/host.h"
#include "sources/host/host_legacy_ports.h"

namespace emu::host {

namespace {

std::string read_line(const std::string& path) {
    std::ifstream f(path);
    std::string s;
    if (f) std::getline(f, s);
    return s;
}

bool read_number(const std::string& path, unsigned long* out) {
    std::string s = read_line(path);
    if (s.empty()) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (end == s.c_str()) return false;
    *out = v;
    return true;
}

// Directory entries "<prefix><n>", sorted by n.
std::vector<std::pair<unsigned, std::string>> numbered_entries(const std::string& dir, const std::string& prefix) {
    std::vector<std::pair<unsigned, std::string>> v;
    DIR* d = opendir(dir.c_str());
    if (!d) return v;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string num = name.substr(prefix.size());
        if (num.find_first_not_of("0123456789") != std::string::npos || num.size() > 6) continue;
        v.emplace_back((unsigned)std::stoul(num), name);
    }
    closedir(d);
    std::sort(v.begin(), v.end());
    return v;
}

bool starts_with(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

void put_word(Machine& m, uint32_t addr, uint16_t v) {
    m.at(addr) = (uint8_t)(v & 0xFF);
    m.at(addr + 1) = (uint8_t)(v >> 8);
}

void put_dword(Machine& m, uint32_t addr, uint32_t v) {
    put_word(m, addr, (uint16_t)(v & 0xFFFF));
    put_word(m, addr + 2, (uint16_t)(v >> 16));
}

// The real data area, when this process may read physical memory.
bool read_dev_mem_bda(Machine& m) {
    int fd = ::open("/dev/mem", O_RDONLY);
    if (fd < 0) return false;
    uint8_t buf[0x100];
    ssize_t n = ::pread(fd, buf, sizeof buf, 0x400);
    ::close(fd);
    if (n != (ssize_t)sizeof buf) return false;
    for (uint32_t i = 0; i < sizeof buf; i++) m.at(0x400 + i) = buf[i];
    return true;
}

// Conventional memory in KB: what INT 12h answers (host_memory fills it from
// the memory map first); otherwise the firmware memory map's RAM range at 0.
uint16_t conventional_kb(const Machine& m) {
    if (m.int12 && (m.int12->mask[R_EAX] & 0xFFFF) == 0xFFFF) return (uint16_t)(m.int12->value[R_EAX] & 0xFFFF);
    for (const auto& [n, name] : numbered_entries("/sys/firmware/memmap", "")) {
        const std::string dir = "/sys/firmware/memmap/" + name;
        unsigned long start = 1, end = 0;
        if (!read_number(dir + "/start", &start) || !read_number(dir + "/end", &end)) continue;
        if (start != 0 || read_line(dir + "/type") != "System RAM") continue;
        unsigned long kb = (end + 1) / 1024;
        return (uint16_t)std::min(kb, 640ul);
    }
    return 0;
}

// Whole disks a BIOS would count: block devices backed by a device that are
// not removable. Loop, RAM, zram, device-mapper and md devices have no
// backing device; the name test keeps them out even where they do.
uint8_t hard_disks() {
    unsigned count = 0;
    DIR* d = opendir("/sys/block");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name[0] == '.') continue;
        if (starts_with(name, "loop") || starts_with(name, "ram") || starts_with(name, "zram") ||
            starts_with(name, "dm-") || starts_with(name, "md") || starts_with(name, "sr") ||
            starts_with(name, "fd") || starts_with(name, "nbd"))
            continue;
        const std::string dir = "/sys/block/" + name;
        if (::access((dir + "/device").c_str(), F_OK) != 0) continue;
        if (read_line(dir + "/removable") != "0") continue;
        count++;
    }
    closedir(d);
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

}  // namespace

// Serial ports from /sys/class/tty/ttySn: a port exists when the kernel found
// a UART there (type is not 0, PORT_UNKNOWN) and it has an I/O port; the
// BIOS lists them without gaps, ttyS0 first.
std::vector<uint16_t> host_serial_ports() {
    std::vector<uint16_t> v;
    for (const auto& [n, name] : numbered_entries("/sys/class/tty", "ttyS")) {
        const std::string dir = "/sys/class/tty/" + name;
        unsigned long type = 0, port = 0;
        if (!read_number(dir + "/type", &type) || type == 0) continue;
        if (!read_number(dir + "/port", &port) || port == 0 || port > 0xFFFF) continue;
        v.push_back((uint16_t)port);
        if (v.size() == 4) break;
    }
    return v;
}

// Parallel ports from the parport driver's /proc/sys/dev/parport/parportN/
// base-addr (first number: the SPP base), parport0 first.
std::vector<uint16_t> host_parallel_ports() {
    std::vector<uint16_t> v;
    for (const auto& [n, name] : numbered_entries("/proc/sys/dev/parport", "parport")) {
        unsigned long base = 0;
        if (!read_number("/proc/sys/dev/parport/" + name + "/base-addr", &base) || base == 0 || base > 0xFFFF)
            continue;
        v.push_back((uint16_t)base);
        if (v.size() == 4) break;
    }
    return v;
}

// The BIOS data area and ports 21h, A1h, 64h. With /dev/mem readable the real
// data area is used (and INT 11h then answers its equipment word, as a BIOS
// does); otherwise each field comes from the Linux source that means the same
// thing and fields without one stay 0. Video mode and columns are the video
// BIOS's own (host_video resets them for our emulated text mode).
void host_legacy(Machine& m) {
    if (read_dev_mem_bda(m)) {
        RegAnswer a;
        a.set(R_EAX, 0xFFFF, (uint16_t)(m.at(0x410) | (m.at(0x411) << 8)));
        m.int11 = a;
    } else {
        std::vector<uint16_t> com = host_serial_ports();
        for (size_t i = 0; i < com.size() && i < 4; i++) put_word(m, 0x400 + 2 * (uint32_t)i, com[i]);
        std::vector<uint16_t> lpt = host_parallel_ports();
        for (size_t i = 0; i < lpt.size() && i < 3; i++) put_word(m, 0x408 + 2 * (uint32_t)i, lpt[i]);
        if (m.int11) put_word(m, 0x410, (uint16_t)(m.int11->value[R_EAX] & 0xFFFF));
        put_word(m, 0x413, conventional_kb(m));
        m.at(BDA_VIDEO_MODE) = MODE_COLOUR_TEXT;
        put_word(m, BDA_VIDEO_COLUMNS, TEXT_COLS);
        put_dword(m, 0x46C, ticks_since_midnight());
        m.at(0x475) = hard_disks();
    }

    int fd = ::open("/dev/port", O_RDONLY);
    for (uint16_t port : {(uint16_t)0x21, (uint16_t)0xA1, (uint16_t)0x64}) {
        uint8_t b = 0xFF;
        if (fd >= 0 && ::pread(fd, &b, 1, port) != 1) b = 0xFF;
        m.ports[port] = b;
    }
    if (fd >= 0) ::close(fd);
}

}  // namespace emu::host
