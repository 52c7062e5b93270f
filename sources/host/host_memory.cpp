#include <algorithm>
#include <cstdint>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "sources/host/host.h"
#include "platform/pcdata.h"

// INT 12h and INT 15h AH=88h from the firmware's memory map as Linux keeps
// it (/sys/firmware/memmap, else the top level of /proc/iomem, whose
// addresses read as zero without privileges), DOS 6.22 and no XMS driver.
//
// INT 12h: the usable RAM contiguous from address 0 (the first page may be
// reserved by the kernel), below 640 KB, in KB.
// INT 15h AH=88h: the usable RAM contiguous from 1 MB, in KB, capped at
// FC00h (63 MB) as SeaBIOS caps it (most real BIOSes do the same). No usable
// RAM at 1 MB: the call is refused (CF set, AH=86h).

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

struct Range {
    uint64_t start, end;  // inclusive
};

constexpr uint64_t CONV_LIMIT = 0xA0000;
constexpr uint64_t PC_ONE_MB = 0x100000;
constexpr uint16_t EXT_CAP_KB = 0xFC00;

bool parse_u64(const std::string& text, uint64_t* v) {
    try {
        size_t used = 0;
        *v = std::stoull(text, &used, 0);
        return used > 0;
    } catch (...) {
        return false;
    }
}

std::vector<Range> from_sysfs_memmap(const HostFs& fs) {
    std::vector<Range> ram;
    for (const std::string& name : fs.list("/sys/firmware/memmap")) {
        const std::string dir = "/sys/firmware/memmap/" + name;
        uint64_t s, t;
        if (fs.read_line(dir + "/type") != "System RAM") continue;
        if (!parse_u64(fs.read_line(dir + "/start"), &s) || !parse_u64(fs.read_line(dir + "/end"), &t)) continue;
        if (t >= s) ram.push_back({s, t});
    }
    return ram;
}

std::vector<Range> from_proc_iomem(const HostFs& fs) {
    std::vector<Range> ram;
    std::vector<uint8_t> bytes;
    fs.read_file("/proc/iomem", &bytes);
    std::istringstream f(std::string(bytes.begin(), bytes.end()));
    std::string line;
    bool any_nonzero = false;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == ' ') continue;  // nested resources
        size_t dash = line.find('-'), colon = line.find(" : ");
        if (dash == std::string::npos || colon == std::string::npos || dash > colon) continue;
        uint64_t s, t;
        if (!parse_u64("0x" + line.substr(0, dash), &s) || !parse_u64("0x" + line.substr(dash + 1, colon - dash - 1), &t))
            continue;
        if (s || t) any_nonzero = true;
        if (line.substr(colon + 3) == "System RAM" && t >= s) ram.push_back({s, t});
    }
    if (f.bad()) throw std::bad_alloc();  // a line that could not be held
    if (!any_nonzero) ram.clear();  // addresses hidden from an unprivileged reader
    return ram;
}

// The end (exclusive) of the usable RAM that runs without a gap from `from`.
uint64_t contiguous_end(std::vector<Range> ram, uint64_t from) {
    std::sort(ram.begin(), ram.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    uint64_t at = from;
    for (const Range& r : ram) {
        if (r.start > at) break;
        if (r.end + 1 > at) at = r.end + 1;
    }
    return at;
}

}  // namespace

uint16_t host_memory(Machine& m, const HostFs& fs) {
    m.dos = DosState{};  // 6.22, as our DOS reports it
    m.xms = XmsState{};  // no XMS driver
    m.int12.reset();
    m.int15_88.reset();

    std::vector<Range> ram = from_sysfs_memmap(fs);
    if (ram.empty()) ram = from_proc_iomem(fs);
    if (ram.empty()) return 0;  // nothing known: INT 12h leaves AX alone, AH=88h is refused

    // A first page the kernel reserved for itself does not end conventional memory.
    uint64_t conv_from = 0x1000;
    for (const Range& r : ram) {
        if (r.start == 0) conv_from = 0;
    }
    uint64_t conv_end = std::min(contiguous_end(ram, conv_from), CONV_LIMIT);
    uint16_t conv_kb = 0;
    if (conv_end > conv_from) {
        conv_kb = (uint16_t)(conv_end / 1024);
        RegAnswer a;
        a.set(R_EAX, 0xFFFF, conv_kb);
        m.int12 = a;
    }

    uint64_t ext_end = contiguous_end(ram, PC_ONE_MB);
    if (ext_end > PC_ONE_MB) {
        uint64_t kb = (ext_end - PC_ONE_MB) / 1024;
        RegAnswer a;
        a.set(R_EAX, 0xFFFF, (uint32_t)std::min<uint64_t>(kb, EXT_CAP_KB));
        m.int15_88 = a;
    }
    return conv_kb;
}

}  // namespace host
