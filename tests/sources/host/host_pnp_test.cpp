// The PnP BIOS in host mode on a prepared /sys/bus/pnp tree: the nodes the
// emulated BIOS hands out, decoded back here byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/realmode.h"
#include "sources/host/host.h"
#include "sources/host/host_pnp.h"
#include "sources/host/host_tree.h"
#include "support/harness.h"

using host_tree::Tree;
using testing_support::AttachedMachine;

namespace {

// Writes the two files of a Linux PnP device: its ids, one per line, and its resources.
void device(const Tree& t, const std::string& name, const std::string& ids, const std::string& resources) {
    t.file("/sys/bus/pnp/devices/" + name + "/id", ids);
    t.file("/sys/bus/pnp/devices/" + name + "/resources", resources);
}

// The first two bytes, high byte first, hold three letters of five bits each, with 1 for A. 41 D0
// 0A 08 gives 16, 14, 16 and so "PNP", then the digits 0A08.
std::string eisa_id(const uint8_t* b) {
    const unsigned letters = (unsigned)(b[0] << 8 | b[1]);
    char s[8];
    std::snprintf(s, sizeof s, "%c%c%c%02X%02X", 0x40 + ((letters >> 10) & 31), 0x40 + ((letters >> 5) & 31),
                  0x40 + (letters & 31), b[2], b[3]);
    return s;
}

// A node as text: "handle id type | allocated resources | compatible ids".
std::string decode(const std::vector<uint8_t>& n) {
    // The fixed header takes 12 bytes: size (2), handle (1), id (4), type (3) and attributes (2).
    if (n.size() < 12) return "(short)";
    const size_t size = (size_t)(n[0] | n[1] << 8);
    // The node must state its own length exactly; otherwise the walk below could not trust its
    // bounds.
    if (size != n.size()) return "(size " + std::to_string(size) + " of " + std::to_string(n.size()) + ")";
    char head[64];
    std::snprintf(head, sizeof head, "%02X %s %02X%02X%02X %04X |", n[2], eisa_id(&n[3]).c_str(), n[7], n[8], n[9],
                  n[10] | n[11] << 8);
    std::string out = head;
    // Counts the end tags passed. A node has three blocks: allocated resources, possible resources
    // and compatible ids.
    int block = 0;
    size_t p = 12;
    while (p < size && block < 3) {
        const uint8_t tag = n[p];
        char item[64] = "";
        size_t data, length;
        // Bit 7 marks a large item, whose 16-bit length follows the tag. Base and length of the
        // memory item come after one information byte.
        if (tag & 0x80) {
            if (p + 3 > size) return out + " (cut)";
            length = (size_t)(n[p + 1] | n[p + 2] << 8);
            data = p + 3;
            if (data + length > size) return out + " (cut)";
            if (tag == 0x86 && length == 9)
                std::snprintf(item, sizeof item, " mem %08X+%X", n[data + 1] | n[data + 2] << 8 | n[data + 3] << 16 | (unsigned)n[data + 4] << 24,
                              n[data + 5] | n[data + 6] << 8 | n[data + 7] << 16 | (unsigned)n[data + 8] << 24);
            else
                std::snprintf(item, sizeof item, " large %02X", tag);
        } else {
            // A small item packs its length into bits 0 to 2 and its name into bits 3 to 6, so 47h
            // is name 8 with 7 data bytes.
            length = tag & 7;
            data = p + 1;
            if (data + length > size) return out + " (cut)";
            const unsigned name = (tag >> 3) & 15;
            // Name 15 is the end tag. The first two print the separator between the blocks, the
            // third only closes the last one.
            if (name == 15) {
                std::snprintf(item, sizeof item, block < 2 ? " |" : "");
                block++;
            } else if (tag == 0x22) {
                std::snprintf(item, sizeof item, " irq %04X", n[data] | n[data + 1] << 8);
            } else if (tag == 0x2A) {
                // An I/O item counts as allocated only if its lowest and highest base are equal.
                // Any other prints as "small 47" and would fail the comparison.
                std::snprintf(item, sizeof item, " dma %02X", n[data]);
            } else if (tag == 0x47 && n[data + 1] == n[data + 3] && n[data + 2] == n[data + 4]) {
                std::snprintf(item, sizeof item, " io %04X+%u", n[data + 1] | n[data + 2] << 8, n[data + 6]);
            } else if (tag == 0x1C) {
                std::snprintf(item, sizeof item, " %s", eisa_id(&n[data]).c_str());
            } else {
                std::snprintf(item, sizeof item, " small %02X", tag);
            }
        }
        out += item;
        // Unknown items are stepped over by their length as well, so one of them cannot derail the
        // rest.
        p = data + length;
    }
    // Requires exactly three end tags and no bytes after the last.
    if (block != 3 || p != size) out += " (no end)";
    return out;
}

// Where the structure was found and its real-mode entry point; header 0 means none was found.
struct Bios {
    uint32_t header = 0;
    uint16_t seg = 0, off = 0;
};

// The "$PnP" structure as a caller finds it: paragraphs of the F-segment.
Bios find_bios(const emu::Machine& m) {
    Bios b;
    for (uint32_t p = 0xF0000; p < 0x100000; p += 0x10) {
        const uint8_t* s = &(*m.mem)[p];
        // The length is checked before the checksum, because the sum runs over that many bytes and
        // the entry point is read from inside them.
        if (std::memcmp(s, "$PnP", 4) != 0 || s[5] < 0x21) continue;
        uint8_t sum = 0;
        for (int i = 0; i < s[5]; i++) sum = (uint8_t)(sum + s[i]);
        // All bytes, the checksum included, must add up to 0 modulo 256, or the search goes on.
        if (sum != 0) continue;
        b.header = p;
        b.off = (uint16_t)(s[0x0D] | s[0x0E] << 8);
        b.seg = (uint16_t)(s[0x0F] | s[0x10] << 8);
        return b;
    }
    return b;
}

// Function 00h, then function 01h from handle 0 until FFh: every node.
std::vector<std::string> nodes_from_bios(const Bios& b, unsigned* count, unsigned* largest) {
    const uint16_t seg = 0x7000;  // buffers in conventional memory: count 0, size 2, handle 4, node 10h
    // Arguments in the order of the C prototype, each far pointer as offset then segment: the node
    // count, the largest size, and the BIOS selector last.
    const uint16_t fn00[] = {0x00, 0x0000, seg, 0x0002, seg, 0xF000};
    EXPECT_EQ(far_call_stack(b.seg, b.off, fn00, 6), 0x0000);
    uint8_t head[4];
    dos_data_get(0, head, 4);
    *count = head[0];
    *largest = (unsigned)(head[2] | head[3] << 8);
    std::vector<std::string> out;
    uint8_t handle = 0;
    // The limit of 300 ends the loop if a faulty BIOS never returns FFh.
    while (handle != 0xFF && out.size() < 300) {
        dos_data_put(4, &handle, 1);
        const uint16_t fn01[] = {0x01, 0x0004, seg, 0x0010, seg, 0x0002, 0xF000};
        EXPECT_EQ(far_call_stack(b.seg, b.off, fn01, 7), 0x0000);
        uint8_t size[2];
        // The node's first two bytes give its size, which decides how much is fetched next.
        dos_data_get(0x10, size, 2);
        std::vector<uint8_t> node((size_t)(size[0] | size[1] << 8));
        dos_data_get(0x10, node.data(), (uint16_t)node.size());
        out.push_back(decode(node));
        // The BIOS has replaced the handle in the same cell with that of the next node, or with
        // FFh after the last.
        dos_data_get(4, &handle, 1);
    }
    return out;
}

// Mixes resources a node can hold with some it cannot: IRQ 26, bridge windows of I/O ports, memory
// above 4 GB, bus numbers and a disabled DMA.
void linux_pnp_devices(const Tree& t) {
    device(t, "00:00", "PNP0501\n", "state = active\nirq 26\nio 0x3f8-0x3ff\n");
    device(t, "00:01", "PNP0303\n", "state = active\nio 0x60-0x60\nio 0x64-0x64\nirq 1\n");
    device(t, "00:02", "ACPI0003\n", "state = active\n");  // not an EISA id: no node
    device(t, "00:03", "PNP0a08\nPNP0a03\n",
           "state = active\nio 0-0xcf7 window\nio 0xcf8-0xcff\nio 0xd00-0xffff window\n"
           "mem 0xa0000-0xbffff window\nmem 0x800000000-0xfffffffff window\nbus 0-0xff\n");
    device(t, "00:04", "PNP0700\n", "state = active\nio 0x3f2-0x3f5\nio 0x3f7-0x3f7\nirq 6\ndma 2\ndma disabled\n");
    device(t, "00:0a", "INT0800\n", "state = active\nmem 0xff000000-0xffffffff\nirq 15\nio 0xffff-0xffff\n");
}

}  // namespace

TEST(HostPnp, OneNodePerLinuxDeviceWithWhatItsDescriptorsHold) {
    Tree t;
    linux_pnp_devices(t);
    AttachedMachine a;
    host::fill_from_host(a.m, t.fs());
    const Bios b = find_bios(a.m);
    ASSERT_NE(b.header, 0u);
    EXPECT_EQ(a.m.at(b.header + 4), 0x10);                      // version 1.0
    EXPECT_EQ(a.m.at(b.header + 6) | a.m.at(b.header + 7), 0);  // no event notification
    EXPECT_EQ(b.seg, 0xF000);

    unsigned count = 0, largest = 0;
    const std::vector<std::string> nodes = nodes_from_bios(b, &count, &largest);
    // Handles count the nodes, not the Linux devices, so the skipped 00:02 leaves no gap. IRQ and
    // DMA are bit masks: IRQ 6 is 0040h and DMA 2 is 04h. Ranges become base and length: 3F8h-3FFh
    // is 03F8+8. IRQ 26 has no bit in a 16-bit mask and is left out.
    const std::vector<std::string> want = {
        "00 PNP0501 070002 0000 | io 03F8+8 | |",
        "01 PNP0303 090000 0000 | io 0060+1 io 0064+1 irq 0002 | |",
        "02 PNP0A08 060000 0000 | io 0CF8+8 mem 000A0000+20000 | | PNP0A03",
        "03 PNP0700 010200 0000 | io 03F2+4 io 03F7+1 irq 0040 dma 04 | |",
        "04 INT0800 088000 0000 | mem FF000000+1000000 irq 8000 io FFFF+1 | |",
    };
    EXPECT_EQ(nodes, want);
    EXPECT_EQ(count, 5u);
    // the PCI bus node: 12 header, 8 + 12 + 2 allocated, 2 possible, 5 + 2 compatible
    EXPECT_EQ(largest, 43u);
}

TEST(HostPnp, RealStructureKeptAndNoneWithoutDevices) {
    // A ROM whose "$PnP" structure (entry F000:1234h) a caller accepts.
    std::string s("$PnP\x10\x21\x00\x00\x00", 9);
    // 9 + 4 + 4 + 16 bytes make 33, the 21h stated in the length byte. The entry offset lands at
    // 0Dh and its segment at 0Fh.
    s += std::string(4, '\0') + std::string("\x34\x12\x00\xF0", 4) + std::string(16, '\0');
    uint8_t sum = 0;
    for (char c : s) sum = (uint8_t)(sum + (uint8_t)c);
    // Byte 8 was 0 while summing, so storing the negated sum there brings the total to 0.
    s[8] = (char)(uint8_t)(0x100 - sum);

    Tree with_rom;
    linux_pnp_devices(with_rom);
    with_rom.dev_mem({{0xFE2D0, s}, {0xFFFF0, host_tree::LEGACY_ROM_TAIL}});  // a legacy BIOS's segment
    {
        AttachedMachine a;
        host::fill_from_host(a.m, with_rom.fs());
        const Bios b = find_bios(a.m);
        // The ROM's own structure and entry point survive, yet calls to that entry are answered
        // with the five Linux nodes.
        EXPECT_EQ(b.header, 0xFE2D0u);
        EXPECT_EQ(b.off, 0x1234);
        unsigned count = 0, largest = 0;
        EXPECT_EQ(nodes_from_bios(b, &count, &largest).size(), 5u);
    }

    Tree empty;
    empty.mkdir("/sys/bus/pnp/devices");
    AttachedMachine a;
    host::fill_from_host(a.m, empty.fs());
    // An empty device directory must produce neither a structure nor a PnP BIOS.
    EXPECT_EQ(find_bios(a.m).header, 0u);
    EXPECT_FALSE(a.m.pnp.present);
}

TEST(HostPnp, NodeNeverOutgrowsTheCallersBuffer) {
    std::string resources = "state = active\n";
    // 400 single ports at 8 bytes per I/O item would need 3200 bytes, well over the limit of 2048.
    for (int i = 0; i < 400; i++) resources += "io 0x" + std::to_string(1000 + i) + "-0x" + std::to_string(1000 + i) + "\n";
    const std::vector<uint8_t> node = host::pnp_node_from_linux(7, "PNP0C02\nPNP0C01\n", resources);
    ASSERT_LE(node.size(), 2048u);
    // The node must also be nearly full: surplus resources are dropped, not the whole list.
    ASSERT_GT(node.size(), 2000u);
    const std::string text = decode(node);
    // Even when resources are cut, the end tags and the compatible id must still fit, so room for
    // them has to be kept back.
    EXPECT_EQ(text.find("(no end)"), std::string::npos) << text;
    EXPECT_NE(text.find("| | PNP0C01"), std::string::npos) << text;
}
