// Node decoding from byte fixtures, and the type and device names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sections/isa_pnp/isa_pnp.h"
#include "support/harness.h"

using testing_support::TempCwd;

namespace {

using Bytes = std::vector<uint8_t>;

// A whole node buffer of exactly 2048 bytes (so a read past it is a heap
// overflow), the rest zero as the caller clears it: the 12-byte header of
// PNP0C02 type 08/80/00, then `res`. The size word is the node's length
// unless `size` is given.
std::vector<uint8_t> buffer(const Bytes& res, int size = -1) {
    std::vector<uint8_t> b(2048, 0);
    // By offset: 0 the size word, filled in below, 2 the handle, 3 the four identifier bytes, 7
    // the three type bytes, 10 the attributes with the low byte first (1234h).
    const Bytes head = {0, 0, 0x07, 0x41, 0xD0, 0x0C, 0x02, 0x08, 0x80, 0x00, 0x34, 0x12};
    std::memcpy(b.data(), head.data(), head.size());
    // An empty vector may hand out a null pointer, which memcpy must not get. The cap of 2036 is
    // what remains of 2048 after the 12-byte header.
    if (!res.empty()) std::memcpy(b.data() + 12, res.data(), res.size() < 2036 ? res.size() : 2036);
    // With size -1 the word matches the content: IO_3F8 and END give 12 + 10 = 22. An explicit
    // size may lie, which is how the limit tests cut a node short or overstate it.
    uint16_t n = (uint16_t)(size >= 0 ? size : (int)(12 + res.size()));
    b[0] = (uint8_t)n;
    b[1] = (uint8_t)(n >> 8);
    return b;
}

// The recorded resources in one line: I<base>/<count>[F], Q<irq mask>,
// D<dma mask>, M<base>/<length>[:32][F], and T when the list was cut short.
std::string summary(const PnpNode& n) {
    // Resources come out grouped by kind, I/O, IRQ, DMA, then memory, and not in descriptor order.
    // The count is decimal and the F a flag, so "I0060/1F" is one fixed port at 60h and not 1Fh
    // ports.
    std::string s;
    char b[48];
    for (uint16_t i = 0; i < n.io_count; i++) {
        std::snprintf(b, sizeof b, " I%04X/%u%s", n.io[i].port_base, n.io[i].port_count, n.io[i].fixed ? "F" : "");
        s += b;
    }
    for (uint16_t i = 0; i < n.irq_count; i++) {
        std::snprintf(b, sizeof b, " Q%04X", n.irq_masks[i]);
        s += b;
    }
    for (uint16_t i = 0; i < n.dma_count; i++) {
        std::snprintf(b, sizeof b, " D%02X", n.dma_masks[i]);
        s += b;
    }
    for (uint16_t i = 0; i < n.mem_count; i++) {
        std::snprintf(b, sizeof b, " M%08lX/%08lX%s%s", (unsigned long)n.mem[i].mem_base,
                      (unsigned long)n.mem[i].mem_length, n.mem[i].is_32bit ? ":32" : "", n.mem[i].fixed ? "F" : "");
        s += b;
    }
    if (n.resources_truncated) s += " T";
    // Each entry starts with a space, and the first one is dropped. The empty case is kept apart
    // because substr(1) on an empty string throws.
    return s.empty() ? s : s.substr(1);
}

// Tag 47h is a small item with 7 data bytes: an information byte, lowest and highest base 03F8h,
// alignment 1 and 8 ports.
const Bytes IO_3F8 = {0x47, 0x01, 0xF8, 0x03, 0xF8, 0x03, 0x01, 0x08};
// Tag 79h is the end tag with one data byte, its checksum, left at 0 here.
const Bytes END = {0x79, 0x00};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes times(const Bytes& b, int n) {
    Bytes out;
    for (int i = 0; i < n; i++) out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

// A small tag holds its data length in the low three bits; a tag with bit 7 set is followed by a
// 16-bit length. Items too short for their kind are skipped by that length and longer ones lose
// their extra bytes, so decoding stays in step with the next item.
TEST(PnpNode, ResourceDescriptors) {
    struct Case {
        const char* what;
        Bytes res;
        int size;
        const char* expected;
    };
    // 24-bit memory items count in units of 256 bytes: base word 0C00h becomes C0000h and length
    // word 0080h becomes 8000h. In the row with size 12 + 15 the second I/O item would end at byte
    // 28 of a 27-byte node, so it is dropped. The lists hold eight I/O, eight IRQ, four DMA and
    // four memory entries; a further one sets the T flag, but decoding goes on, as the IRQ after
    // nine I/O items shows.
    const Case cases[] = {
        {"I/O port", cat({IO_3F8, END}), -1, "I03F8/8"},
        {"fixed I/O port, all 16 bits", {0x4B, 0x60, 0x00, 0x01, 0x4B, 0x60, 0xFC, 0x00, 0x79, 0x00}, -1,
         "I0060/1F IFC60/0F"},
        {"IRQ with and without information byte", {0x22, 0x10, 0x00, 0x23, 0x02, 0x04, 0x01, 0x22, 0x00, 0x00}, -1,
         "Q0010 Q0402 Q0000"},
        {"IRQ of length 1 is skipped", {0x21, 0x10, 0x22, 0x08, 0x00}, -1, "Q0008"},
        {"DMA, its flags byte unused", {0x2A, 0x0A, 0x08, 0x29, 0x01, 0x79, 0x00}, -1, "D0A"},
        {"I/O of length 6 is skipped", {0x46, 0x01, 0xF8, 0x03, 0xF8, 0x03, 0x01, 0x4B, 0x61, 0x00, 0x01}, -1,
         "I0061/1F"},
        {"24-bit memory", {0x81, 0x09, 0x00, 0x01, 0x00, 0x0C, 0x00, 0x0C, 0x00, 0x00, 0x80, 0x00}, -1,
         "M000C0000/00008000"},
        {"32-bit memory",
         {0x85, 0x11, 0x00, 0x01, 0x00, 0x00, 0xC0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x00,
          0x10, 0x00, 0x00},
         -1, "MFEC00000/00001000:32"},
        {"fixed 32-bit memory", {0x86, 0x09, 0x00, 0x01, 0x00, 0x00, 0xC0, 0xFE, 0x00, 0x10, 0x00, 0x00}, -1,
         "MFEC00000/00001000:32F"},
        {"short large item skipped by its length, next one decoded",
         {0x86, 0x08, 0x00, 0x01, 0x00, 0x00, 0xC0, 0xFE, 0x00, 0x10, 0x00, 0x22, 0x01, 0x00}, -1, "Q0001"},
        {"over-long items: extra bytes skipped",
         {0x86, 0x0B, 0x00, 0x01, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x01, 0x00, 0xEE, 0xEE, 0x2B, 0x20, 0x08, 0xEE,
          0x22, 0x00, 0x80},
         -1, "Q8000 D20 M000F0000/00010000:32F"},
        {"unknown items skipped", {0x31, 0x00, 0x38, 0x82, 0x03, 0x00, 'A', 'B', 'C', 0x22, 0x02, 0x00}, -1, "Q0002"},
        {"nothing after the end tag", cat({IO_3F8, END, IO_3F8, END}), -1, "I03F8/8"},
        {"end tag of length 0", {0x78, 0x22, 0x02, 0x00}, -1, ""},
        {"no end tag: up to the node size", cat({IO_3F8, IO_3F8}), -1, "I03F8/8 I03F8/8"},
        {"small item past the node size", cat({IO_3F8, IO_3F8}), 12 + 15, "I03F8/8"},
        {"large item past the node size", {0x22, 0x01, 0x00, 0x86, 0x09, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0}, -1,
         "Q0001"},
        {"large item length FFFFh", {0x22, 0x01, 0x00, 0x86, 0xFF, 0xFF, 0x22, 0x02, 0x00}, -1, "Q0001"},
        {"large item header cut by the node size", {0x22, 0x01, 0x00, 0x86, 0x09}, -1, "Q0001"},
        {"zero bytes are empty small items", Bytes(20, 0), -1, ""},
        {"nine I/O, then an IRQ", cat({times(IO_3F8, 9), {0x22, 0x10, 0x00}}), -1,
         "I03F8/8 I03F8/8 I03F8/8 I03F8/8 I03F8/8 I03F8/8 I03F8/8 I03F8/8 Q0010 T"},
        {"five DMA", times({0x2A, 0x01, 0x00}, 5), -1, "D01 D01 D01 D01 T"},
        {"nine IRQ", times({0x22, 0x01, 0x00}, 9), -1, "Q0001 Q0001 Q0001 Q0001 Q0001 Q0001 Q0001 Q0001 T"},
        {"five memory ranges", times({0x86, 0x09, 0x00, 0x01, 0, 0, 0, 0, 0, 0x10, 0, 0}, 5), -1,
         "M00000000/00001000:32F M00000000/00001000:32F M00000000/00001000:32F M00000000/00001000:32F T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = buffer(c.res, c.size);
        PnpNode n;
        // Filled with AAh so that a count or flag the capture fails to reset shows up in the
        // summary.
        std::memset(&n, 0xAA, sizeof n);
        pnp_capture_node(b.data(), n);
        EXPECT_EQ(summary(n), c.expected);
        EXPECT_EQ(n.node_size, c.size >= 0 ? c.size : 12 + (int)c.res.size());
    }
}

// The size word decides what is decoded: below 12 the header is not read, above 2048 the size is
// cut to the buffer.
TEST(PnpNode, HeaderFieldsAndSizeLimits) {
    std::vector<uint8_t> b = buffer(cat({IO_3F8, END}));
    PnpNode n;
    pnp_capture_node(b.data(), n);
    EXPECT_EQ(n.handle, 0x07);
    EXPECT_STREQ(n.pnp_id, "PNP0C02");
    EXPECT_EQ(n.type_base, 0x08);
    EXPECT_EQ(n.type_sub, 0x80);
    EXPECT_EQ(n.type_interface, 0x00);
    EXPECT_EQ(n.attributes, 0x1234);

    // Under 12 bytes only the size is kept.
    for (int size : {0, 11}) {
        b = buffer({}, size);
        // Junk goes in first, so the zeros and the empty identifier checked below must come from
        // the capture itself.
        std::memset(&n, 0xAA, sizeof n);
        pnp_capture_node(b.data(), n);
        EXPECT_EQ(n.node_size, size);
        EXPECT_EQ(n.handle, 0);
        EXPECT_STREQ(n.pnp_id, "");
        // One sum covers four fields, and it is 0 when each of them is.
        EXPECT_EQ(n.type_base + n.type_sub + n.type_interface + n.attributes, 0);
        EXPECT_EQ(summary(n), "");
    }

    // A size above the buffer is cut to 2048 and decoding stops at the
    // buffer's end: IRQ items fill it up to its last byte, then one more
    // item would start beyond it.
    Bytes irqs = times({0x22, 0x01, 0x00}, 678);  // 12 + 2034 bytes
    irqs.push_back(0x2A);                          // a DMA tag at 2046, its data beyond 2048
    irqs.push_back(0x01);
    // The three sizes must give the same result: two are cut to 2048 and the third is exactly
    // that.
    for (int size : {0xFFFF, 2049, 2048}) {
        b = buffer(irqs, size);
        pnp_capture_node(b.data(), n);
        EXPECT_EQ(n.node_size, 2048);
        // Of the 678 IRQ items eight are kept, which also sets the truncation flag. The DMA item
        // needs bytes 2047 and 2048, and the last one is outside the buffer, so it is not
        // recorded.
        EXPECT_EQ(n.irq_count, 8);
        EXPECT_EQ(n.dma_count, 0);
        EXPECT_EQ(n.resources_truncated, 1);
    }
    // The limit is never taken beyond the buffer, whoever passes it.
    b = buffer(irqs, 2048);
    // This call goes round pnp_capture_node, so the node is cleared by hand before the resources
    // are added.
    std::memset(&n, 0, sizeof n);
    pnp_parse_resources(n, b.data(), 0xFFFF);
    EXPECT_EQ(n.dma_count, 0);
}

// The first two bytes form a 16-bit value, high byte first, with three letters of five bits, each
// counted from 40h: 41D0h splits into 16, 14, 16, which is "PNP". The other two bytes follow as
// four hex digits. A letter value of 0 becomes "?", while 27 to 31 run on past "Z", so 27 gives
// "[" and 31 gives "_".
TEST(PnpNode, EisaIdentifiers) {
    struct Case {
        uint8_t b[4];
        const char* id;
    };
    const Case cases[] = {
        {{0x41, 0xD0, 0x0A, 0x03}, "PNP0A03"},
        {{0xC1, 0xD0, 0x0A, 0x03}, "PNP0A03"},  // bit 15 ignored
        {{0x00, 0x00, 0x00, 0x00}, "???0000"},
        {{0x6C, 0x00, 0xAB, 0xCD}, "[??ABCD"},  // letter value 27
        {{0x7F, 0xFF, 0xFF, 0xFF}, "___FFFF"},  // 31 in every place
        {{0x0E, 0x73, 0x00, 0x31}, "CSS0031"},
        {{0x04, 0x21, 0x12, 0xF0}, "AAA12F0"},
    };
    for (const Case& c : cases) {
        // Room for seven characters and the NUL. The filling of "x" would make a missing
        // terminator visible.
        char out[8];
        std::memset(out, 'x', sizeof out);
        pnp_decode_eisa_id(c.b, out);
        EXPECT_STREQ(out, c.id);
    }
}

// Each node block's type line names the node's base type; an unknown one
// reads as "other".
TEST(PnpNames, TypeLineOfEveryBaseType) {
    struct Case {
        uint8_t base;
        const char* name;
    };
    const Case cases[] = {{0x00, "Sonstiges / unbekannt"}, {0x01, "Massenspeicherger\x84t"},
                          {0x02, "Netzwerkcontroller"},   {0x03, "Grafikcontroller"},
                          {0x04, "Multimediacontroller"}, {0x05, "Speichercontroller"},
                          {0x06, "Br\x81" "ckencontroller"}, {0x07, "Kommunikationsger\x84t"},
                          {0x08, "Systemperipherie"},     {0x09, "Eingabeger\x84t"},
                          {0x0A, "Serviceprozessor"},     {0x0B, "Sonstiges / unbekannt"},
                          {0xFF, "Sonstiges / unbekannt"}};
    // The report looks up device names, and PNP.DAT is searched for in the working directory, so
    // the test runs in a directory of its own.
    TempCwd cwd;
    // make_unique value-initialises the structure; the expected handle 00h and the zeros in the
    // type code rest on fields the test never sets.
    auto p = std::make_unique<PnpInfo>();
    p->pnp_present = 1;
    p->node_api_ok = 1;
    for (const Case& c : cases) {
        // The old value of nodes_captured is the index, so node i in the report belongs to
        // cases[i].
        PnpNode& n = p->nodes[p->nodes_captured++];
        std::strcpy(n.pnp_id, "PNP0C01");
        n.type_base = c.base;
    }
    const std::string report = testing_support::report_text([&](FILE* f) { write_isa_pnp(f, *p); });
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        char want[128];
        // The line break after the number keeps "KNOTEN 1" from matching "KNOTEN 10".
        std::snprintf(want, sizeof want, "\nKNOTEN %zu\n BIOS-Kennung     : 00h\n PnP ID           : PNP0C01\n", i);
        const size_t at = report.find(want);
        ASSERT_NE(at, std::string::npos) << report;
        const std::string type = std::string(" Typ              : ") + cases[i].name + "\n";
        // The search begins at the node's own block, because several cases share the name
        // "Sonstiges / unbekannt" and an earlier block could match instead.
        EXPECT_NE(report.find(type, at), std::string::npos);
        char code[64];
        std::snprintf(code, sizeof code, " Typcode          : %02X/00/00\n", cases[i].base);
        // The type code line has to start exactly where the type line ends.
        EXPECT_EQ(report.find(type, at) + type.size(), report.find(code, at)) << report.substr(at, 300);
    }
}

// A name is looked up in PNP.DAT first, then in the built-in table, then replaced by the default
// text. Lookups run both before and after the file appears, so a missing file must not be
// remembered.
TEST(PnpNames, DeviceNamesFileFirstThenBuiltInThenDefault) {
    TempCwd cwd;
    const char* unknown = "Unbekanntes / herstellerspezifisches Ger\x84t";
    EXPECT_STREQ(pnp_device_name("PNP0A03"), "PCI-Bus");
    EXPECT_STREQ(pnp_device_name("PNP0401"), "ECP-Parallelanschluss");
    EXPECT_STREQ(pnp_device_name("PNP0F13"), "PS/2-Maus");
    EXPECT_STREQ(pnp_device_name("pnp0a03"), unknown);  // the built-in table is case-sensitive
    // A prefix of a known identifier is not a match.
    EXPECT_STREQ(pnp_device_name("PNP0A0"), unknown);
    EXPECT_STREQ(pnp_device_name(""), unknown);

    // The file holds a comment line, a lower-case key with spaces around its value, a key without
    // a value and a value of 200 characters.
    cwd.write("PNP.DAT", "# names\npnp0a03   Eigener Bus  \nPNP0C02\nCSC0000 " + std::string(200, 'x') + "\n");
    EXPECT_STREQ(pnp_device_name("PNP0A03"), "Eigener Bus");  // the file goes first, keys in any case
    EXPECT_STREQ(pnp_device_name("PNP0C02"), "Hauptplatinenressourcen");  // empty value: built-in
    // Values from the file are cut to 127 characters.
    EXPECT_EQ(std::string(pnp_device_name("CSC0000")), std::string(127, 'x'));
    EXPECT_STREQ(pnp_device_name(""), unknown);
}
