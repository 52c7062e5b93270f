#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pcdata.h"
#include "sources/host/host.h"

// The BIOS data area, the equipment word INT 11h answers, and ports 21h, A1h
// and 64h. With /dev/mem readable and a data area a BIOS filled, the real one
// is used (and INT 11h then answers its equipment word, as a BIOS does); on
// firmware that leaves it empty (UEFI, microvm) and without /dev/mem each field
// comes from the Linux source that means the same thing and fields without
// one stay 0. The video fields belong to the emulated video BIOS (host_video),
// the tick count at 40:6Ch to the emulated timer.

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

bool starts_with(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// A device link that names a PCI function ("0000:00:16.3"): a UART on a PCI
// card or chipset function (PCIe serial cards, Intel AMT serial-over-LAN).
bool pci_function_name(const std::string& link) {
    const std::string name = link.substr(link.rfind('/') + 1);
    static const char shape[] = "hhhh:hh:hh.h";
    if (name.size() != sizeof shape - 1) return false;
    for (size_t i = 0; i < name.size(); i++) {
        if (shape[i] == 'h' ? !std::isxdigit((unsigned char)name[i]) : name[i] != shape[i]) return false;
    }
    return true;
}

// Serial ports from /sys/class/tty/ttySn: a port exists when the kernel found
// a UART there (type is not 0, PORT_UNKNOWN) and it has an I/O port; the
// BIOS lists them without gaps, ttyS0 first. A BIOS lists the ports it found
// itself, never one on a PCI device, so those are left out.
std::vector<uint16_t> serial_ports(const HostFs& fs) {
    std::vector<uint16_t> v;
    for (const auto& [n, name] : numbered_entries(fs, "/sys/class/tty", "ttyS")) {
        const std::string dir = "/sys/class/tty/" + name;
        unsigned long long type = 0, port = 0;
        if (!fs.read_number(dir + "/type", &type) || type == 0) continue;
        if (pci_function_name(fs.link_target(dir + "/device"))) continue;
        if (!fs.read_number(dir + "/port", &port) || port == 0 || port > 0xFFFF) continue;
        v.push_back((uint16_t)port);
        if (v.size() == 4) break;
    }
    return v;
}

// Parallel ports from the parport driver's /proc/sys/dev/parport/parportN/
// base-addr (first number: the SPP base), in the order a BIOS lists them:
// 3BCh, 378h, 278h, then any other in parport order. Linux numbers them in
// the order it probed them, which is not the BIOS's.
std::vector<uint16_t> parallel_ports(const HostFs& fs) {
    std::vector<uint16_t> v;
    for (const auto& [n, name] : numbered_entries(fs, "/proc/sys/dev/parport", "parport")) {
        unsigned long long base = 0;
        if (!fs.read_number("/proc/sys/dev/parport/" + name + "/base-addr", &base) || base == 0 || base > 0xFFFF)
            continue;
        v.push_back((uint16_t)base);
    }
    auto rank = [](uint16_t port) { return port == 0x3BC ? 0 : port == 0x378 ? 1 : port == 0x278 ? 2 : 3; };
    std::stable_sort(v.begin(), v.end(), [&](uint16_t a, uint16_t b) { return rank(a) < rank(b); });
    if (v.size() > 4) v.resize(4);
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

// A pointing device on the PS/2 auxiliary port: Linux lists the port of the
// 8042 as a serio device, "i8042 AUX port" (or "i8042 AUX0 port" to
// "i8042 AUX3 port" behind an active multiplexer).
bool ps2_aux_port(const HostFs& fs) {
    for (const std::string& name : fs.list("/sys/bus/serio/devices")) {
        const std::string d = fs.read_line("/sys/bus/serio/devices/" + name + "/description");
        if (d == "i8042 AUX port" ||
            (d.size() == 15 && d.compare(0, 10, "i8042 AUX") == 0 && d[9] >= '0' && d[9] <= '3' &&
             d.compare(10, 5, " port") == 0))
            return true;
    }
    return false;
}

// The equipment word a BIOS would build: coprocessor (bit 1), pointing
// device (bit 2), the 80x25 colour text mode our emulated screen starts in
// (bits 5-4 = 10b), and the serial (bits 11-9) and parallel (bits 15-14)
// port counts. Linux names no diskette drive the BIOS way, so bits 0 and
// 7-6 stay 0.
uint16_t equipment_word(bool fpu, bool mouse, size_t com, size_t lpt) {
    uint16_t word = 0x0020;
    if (fpu) word |= 0x0002;
    if (mouse) word |= 0x0004;
    word |= (uint16_t)((std::min<size_t>(com, 7) & 0x7u) << 9);
    word |= (uint16_t)((std::min<size_t>(lpt, 3) & 0x3u) << 14);
    return word;
}

}  // namespace

void host_legacy(Machine& m, const HostFs& fs, const LowMemory& low, const LegacyFacts& facts) {
    uint16_t word;
    if (low.bda_read) {
        for (uint32_t i = 0; i < BDA_SIZE; i++) m.at(BDA_ADDRESS + i) = low.bda[i];
        word = le16(&m.at(0x410));
        m.host_sources["legacy"] = "firmware";
    } else {
        std::vector<uint16_t> com = serial_ports(fs);
        for (size_t i = 0; i < com.size() && i < 4; i++) put_le16(&m.at(0x400 + 2 * (uint32_t)i), com[i]);
        std::vector<uint16_t> lpt = parallel_ports(fs);
        for (size_t i = 0; i < lpt.size() && i < 3; i++) put_le16(&m.at(0x408 + 2 * (uint32_t)i), lpt[i]);
        word = equipment_word(facts.fpu, ps2_aux_port(fs), com.size(), lpt.size());
        put_le16(&m.at(0x410), word);
        put_le16(&m.at(0x413), facts.conventional_kb);
        m.at(0x475) = hard_disks(fs);
    }
    RegAnswer a;
    a.set(R_EAX, 0xFFFF, word);
    m.int11 = a;
    // Linux never updates the real 40:6Ch: the count there stopped when the
    // kernel took over. The emulated timer keeps it live in both cases.
    m.timer_running = true;

    // A port /dev/port does not give (not root, a container, no such device)
    // is marked unread: the machine has no value for it.
    bool all_read = true;
    for (uint16_t port : {(uint16_t)0x21, (uint16_t)0xA1, (uint16_t)0x64}) {
        uint8_t b = 0;
        if (fs.read_at("/dev/port", port, &b, 1)) {
            m.ports[port] = b;
        } else {
            m.unread_ports.insert(port);
            all_read = false;
        }
    }
    m.host_sources["ports"] = all_read ? "dev_port" : "no_access";
}

}  // namespace host
