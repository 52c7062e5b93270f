// The Plug and Play BIOS of the running machine: function 00h counts the
// devices Linux lists under /sys/bus/pnp/devices and function 01h hands out
// one node per device (handles 0, 1, ... in the order of the directory
// names, FFh after the last). A node holds:
// - the EISA id compressed from the first line of `id`, the type code of a
//   small table of well-known PNP0xxx ids (08h/80h/00h, "other system
//   peripheral", for all others) and attributes 0 (Linux does not tell them);
// - the allocated resources from `resources` as ISA PnP descriptors: an I/O
//   port descriptor (47h, 16-bit decode, minimum = maximum = the base) per
//   `io`, an IRQ descriptor (22h) per `irq`, a DMA descriptor (2Ah) per
//   `dma`, a fixed 32-bit memory descriptor (86h) per `mem`, then an end tag.
//   What a descriptor cannot hold is left out, not cut: I/O ranges of more
//   than 255 ports or above FFFFh, IRQs above 15, DMA channels above 7,
//   memory at or above 4 GB; so are `bus` ranges and disabled resources;
// - an empty possible-resource block, then the other lines of `id` as
//   compatible device ids (1Ch), each block ended by an end tag.
//
// The "$PnP" installation structure: when the real BIOS segment (/dev/mem)
// holds a valid one, it stays as it is and only its real-mode entry point is
// answered, from this list. Otherwise one is placed at the first free
// paragraph of the F-segment (version 1.0, event notification off, entry
// point right after it), but only when Linux lists at least one device.
#include "sources/host/host_pnp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

#include "sources/host/host.h"
#include "platform/pcdata.h"
#include "platform/pnp_layout.h"
#include "sources/host/host_bios_area.h"

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

constexpr size_t NODE_MAX = 2048;    // the node buffer of a PnP BIOS caller
constexpr size_t MAX_NODES = 255;    // handles 00h-FEh; FFh ends the list
constexpr uint8_t END_TAG[2] = {0x79, 0x00};

struct TypeCode {
    const char* id;
    uint8_t base, sub, interface;
};

// The device type codes of Plug and Play BIOS 1.0A for the
// system devices every PC has.
const TypeCode TYPE_CODES[] = {
    {"PNP0000", 0x08, 0x00, 0x01}, {"PNP0001", 0x08, 0x00, 0x02},  // ISA / EISA interrupt controller
    {"PNP0100", 0x08, 0x02, 0x01}, {"PNP0101", 0x08, 0x02, 0x02},  // ISA / EISA system timer
    {"PNP0200", 0x08, 0x01, 0x01}, {"PNP0201", 0x08, 0x01, 0x02},  // ISA / EISA DMA controller
    {"PNP0303", 0x09, 0x00, 0x00},                                 // keyboard
    {"PNP0400", 0x07, 0x01, 0x00}, {"PNP0401", 0x07, 0x01, 0x02},  // parallel port, ECP
    {"PNP0500", 0x07, 0x00, 0x00}, {"PNP0501", 0x07, 0x00, 0x02},  // serial port, 16550
    {"PNP0700", 0x01, 0x02, 0x00},                                 // diskette controller
    {"PNP0A00", 0x06, 0x01, 0x00},                                 // ISA bus
    {"PNP0A03", 0x06, 0x00, 0x00}, {"PNP0A08", 0x06, 0x00, 0x00},  // PCI bus (host bridge)
    {"PNP0B00", 0x08, 0x03, 0x01},                                 // real-time clock
    {"PNP0C01", 0x05, 0x00, 0x00},                                 // system board memory
    {"PNP0C04", 0x0B, 0x40, 0x00},                                 // math coprocessor
    {"PNP0F03", 0x09, 0x02, 0x00}, {"PNP0F13", 0x09, 0x02, 0x00},  // PS/2 mouse
};
constexpr TypeCode DEFAULT_TYPE = {"", 0x08, 0x80, 0x00};

std::string upper(std::string s) {
    for (char& c : s) c = dos_upper(c);
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "PNP0A03" as the four bytes 41h D0h 0Ah 03h: the letters as 5-bit values
// (A = 1) packed big-endian into a word, then the hexadecimal digits.
bool compress_eisa_id(const std::string& text, uint8_t out[4]) {
    const std::string id = upper(text);
    if (id.size() != 7) return false;
    uint16_t letters = 0;
    for (int i = 0; i < 3; i++) {
        if (id[(size_t)i] < 'A' || id[(size_t)i] > 'Z') return false;
        letters = (uint16_t)(letters << 5 | (id[(size_t)i] - 0x40));
    }
    int digits[4];
    for (int i = 0; i < 4; i++) {
        digits[i] = hex_value(id[3 + (size_t)i]);
        if (digits[i] < 0) return false;
    }
    out[0] = (uint8_t)(letters >> 8);
    out[1] = (uint8_t)letters;
    out[2] = (uint8_t)(digits[0] << 4 | digits[1]);
    out[3] = (uint8_t)(digits[2] << 4 | digits[3]);
    return true;
}

const TypeCode& type_code(const std::string& id) {
    const std::string u = upper(id);
    for (const TypeCode& t : TYPE_CODES) {
        if (u == t.id) return t;
    }
    return DEFAULT_TYPE;
}

bool parse_number(const std::string& s, uint64_t* v) {
    if (s.empty() || !std::isdigit((unsigned char)s[0])) return false;
    char* end = nullptr;
    errno = 0;
    *v = std::strtoull(s.c_str(), &end, 0);
    return *end == 0 && errno == 0;
}

bool parse_range(const std::string& s, uint64_t* start, uint64_t* end) {
    const size_t dash = s.find('-');
    return dash != std::string::npos && parse_number(s.substr(0, dash), start) &&
           parse_number(s.substr(dash + 1), end) && *end >= *start;
}

void le(std::vector<uint8_t>& b, uint64_t v, int n) {
    for (int i = 0; i < n; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

// One line of `resources` ("io 0x3f8-0x3ff", "irq 4", "mem 0xa0000-0xbffff
// window", "dma 2", "irq disabled", ...) as its descriptor; empty when no
// descriptor holds it.
std::vector<uint8_t> descriptor(const std::string& line) {
    std::istringstream in(line);
    std::string kind, value;
    in >> kind >> value;
    if (in.bad()) throw std::bad_alloc();  // a word that could not be held
    std::vector<uint8_t> d;
    uint64_t a = 0, b = 0;
    if (kind == "io" && parse_range(value, &a, &b) && b <= 0xFFFF && b - a < 0xFF) {
        d = {0x47, 0x01};
        le(d, a, 2);
        le(d, a, 2);
        d.push_back(0x01);
        d.push_back((uint8_t)(b - a + 1));
    } else if (kind == "irq" && parse_number(value, &a) && a <= 15) {
        d = {0x22};
        le(d, 1u << a, 2);
    } else if (kind == "dma" && parse_number(value, &a) && a <= 7) {
        d = {0x2A, (uint8_t)(1u << a), 0x00};
    } else if (kind == "mem" && parse_range(value, &a, &b) && b <= 0xFFFFFFFFull && b - a < 0xFFFFFFFFull) {
        d = {0x86, 0x09, 0x00, 0x01};
        le(d, a, 4);
        le(d, b - a + 1, 4);
    }
    return d;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) v.push_back(line);
    }
    if (in.bad()) throw std::bad_alloc();
    return v;
}

// The first "$PnP" structure a caller would accept: at a paragraph of the
// F-segment, at least 21h bytes long, within 1 MB, with a zero byte sum.
uint32_t find_installation_structure(const Machine& m) {
    for (uint32_t p = PC_BIOS_SEGMENT; p <= PC_ONE_MB - 0x10; p += 0x10) {
        if (std::memcmp(&(*m.mem)[p + PNP_HDR_SIGNATURE], "$PnP", 4) != 0) continue;
        const uint32_t length = (*m.mem)[p + PNP_HDR_LENGTH];
        if (length < PNP_HDR_MIN_LENGTH || p + length > PC_ONE_MB) continue;
        uint8_t sum = 0;
        for (uint32_t i = 0; i < length; i++) sum = (uint8_t)(sum + (*m.mem)[p + i]);
        if (sum == 0) return p;
    }
    return 0;
}

// A "$PnP" structure of version 1.0 with event notification off (no event
// flag, no OEM id); its real-mode entry point is the byte after it (a far return).
bool place_installation_structure(Machine& m) {
    const uint32_t at = free_paragraph(m, 0x30);
    if (!at) return false;
    const uint16_t entry = (uint16_t)(at - PC_BIOS_SEGMENT + PNP_HDR_MIN_LENGTH);
    std::vector<uint8_t> s(PNP_HDR_MIN_LENGTH, 0);
    std::memcpy(&s[PNP_HDR_SIGNATURE], "$PnP", 4);
    s[PNP_HDR_VERSION] = 0x10;
    s[PNP_HDR_LENGTH] = PNP_HDR_MIN_LENGTH;
    put_le16(&s[PNP_HDR_RM_OFFSET], entry);
    put_le16(&s[PNP_HDR_RM_SEGMENT], 0xF000);
    put_le16(&s[PNP_HDR_PM_OFFSET], entry);
    put_le32(&s[PNP_HDR_PM_BASE], PC_BIOS_SEGMENT);
    put_le16(&s[PNP_HDR_RM_DATA_SEGMENT], 0xF000);
    put_le32(&s[PNP_HDR_PM_DATA_BASE], PC_BIOS_SEGMENT);
    fix_checksum(s, PNP_HDR_CHECKSUM, 0, s.size());
    s.push_back(0xCB);  // RETF
    put_bytes(m, at, s);
    m.pnp.seg = 0xF000;
    m.pnp.off = entry;
    return true;
}

}  // namespace

std::vector<uint8_t> pnp_node_from_linux(uint8_t handle, const std::string& ids, const std::string& resources) {
    const std::vector<std::string> id_lines = lines_of(ids);
    uint8_t eisa[4];
    if (id_lines.empty() || !compress_eisa_id(id_lines[0], eisa)) return {};

    std::vector<uint8_t> tail(END_TAG, END_TAG + 2);  // the empty possible-resource block
    for (size_t i = 1; i < id_lines.size(); i++) {
        uint8_t compatible[4];
        if (!compress_eisa_id(id_lines[i], compatible) || PNP_NODE_RESOURCES + tail.size() + 5 + 4 > NODE_MAX) continue;
        tail.push_back(0x1C);
        tail.insert(tail.end(), compatible, compatible + 4);
    }
    tail.insert(tail.end(), END_TAG, END_TAG + 2);

    const TypeCode& type = type_code(id_lines[0]);
    std::vector<uint8_t> node(PNP_NODE_RESOURCES, 0);  // attributes 0
    node[PNP_NODE_HANDLE] = handle;
    std::memcpy(&node[PNP_NODE_PRODUCT_ID], eisa, 4);
    node[PNP_NODE_TYPE] = type.base;
    node[PNP_NODE_TYPE + 1] = type.sub;
    node[PNP_NODE_TYPE + 2] = type.interface;
    for (const std::string& line : lines_of(resources)) {
        const std::vector<uint8_t> d = descriptor(line);
        if (d.empty() || node.size() + d.size() + 2 + tail.size() > NODE_MAX) continue;
        node.insert(node.end(), d.begin(), d.end());
    }
    node.insert(node.end(), END_TAG, END_TAG + 2);
    node.insert(node.end(), tail.begin(), tail.end());
    put_le16(&node[PNP_NODE_SIZE], (uint16_t)node.size());
    return node;
}

void host_pnp(Machine& m, const HostFs& fs) {
    std::vector<std::vector<uint8_t>> nodes;
    for (const std::string& name : fs.list("/sys/bus/pnp/devices")) {
        if (nodes.size() == MAX_NODES) break;
        const std::string dir = "/sys/bus/pnp/devices/" + name;
        std::vector<uint8_t> ids, resources;
        fs.read_file(dir + "/id", &ids, 4096);
        fs.read_file(dir + "/resources", &resources, 1 << 16);
        std::vector<uint8_t> node = pnp_node_from_linux((uint8_t)nodes.size(), std::string(ids.begin(), ids.end()),
                                                        std::string(resources.begin(), resources.end()));
        if (!node.empty()) nodes.push_back(std::move(node));
    }

    m.pnp = PnpState{};
    if (const uint32_t real = find_installation_structure(m)) {
        m.pnp.seg = le16(&m.at(real + PNP_HDR_RM_SEGMENT));
        m.pnp.off = le16(&m.at(real + PNP_HDR_RM_OFFSET));
    } else if (nodes.empty() || !place_installation_structure(m)) {
        return;
    }
    m.pnp.present = true;
    m.host_sources["pnp"] = "built";  // the nodes always come from Linux
    m.pnp.fn00_status = 0x0000;
    m.pnp.node_count = (uint8_t)nodes.size();
    for (size_t i = 0; i < nodes.size(); i++) {
        PnpNodeImage image;
        image.handle = (uint8_t)i;
        image.next = i + 1 < nodes.size() ? (uint8_t)(i + 1) : 0xFF;
        image.status = 0x0000;
        image.bytes = nodes[i];
        m.pnp.node_size = std::max<uint16_t>(m.pnp.node_size, (uint16_t)nodes[i].size());
        m.pnp.nodes.push_back(std::move(image));
    }
}

}  // namespace host
