// The "$PnP" search and the node enumeration against scripted PnP BIOSes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/realmode.h"
#include "sections/isa_pnp/isa_pnp.h"
#include "sections/pci/pci.h"
#include "support/harness.h"

using testing_support::AttachedMachine;

namespace {

// The three values differ from each other and each has two unequal bytes, so a field read from the
// wrong offset or with its bytes swapped fails the comparisons below.
constexpr uint16_t ENTRY_SEG = 0xF000, ENTRY_OFF = 0xD113, DATA_SEG = 0xF123;

// A "$PnP" structure of `length` bytes at addr with a valid checksum unless
// told otherwise.
void put_header(emu::Machine& m, uint32_t addr, uint8_t length = 0x21, uint8_t version = 0x10,
                uint16_t control = 0x0000, bool good_sum = true) {
    // The fields below reach up to offset 1Ch, so the buffer keeps at least 1Dh bytes even if the
    // structure claims a shorter length.
    std::vector<uint8_t> s(length < 0x1D ? 0x1D : length, 0);
    std::memcpy(s.data(), "$PnP", 4);
    s[4] = version;
    s[5] = length;
    s[6] = (uint8_t)control;
    s[7] = (uint8_t)(control >> 8);
    s[0x0D] = (uint8_t)ENTRY_OFF;
    s[0x0E] = (uint8_t)(ENTRY_OFF >> 8);
    s[0x0F] = (uint8_t)ENTRY_SEG;
    s[0x10] = (uint8_t)(ENTRY_SEG >> 8);
    s[0x1B] = (uint8_t)DATA_SEG;
    s[0x1C] = (uint8_t)(DATA_SEG >> 8);
    for (uint32_t i = 0; i < s.size(); i++) m.at(addr + i) = s[i];
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; i++) sum = (uint8_t)(sum + m.at(addr + i));
    // Byte 8 was still zero while summing, so subtracting the sum makes the `length` bytes add up
    // to 0 modulo 256: a sum of 34h gives CCh, and 34h + CCh = 100h. With good_sum false the total
    // is 1.
    m.at(addr + 8) = (uint8_t)(m.at(addr + 8) - sum + (good_sum ? 0 : 1));
}

// A node of `size` bytes (at least 12): handle, an identifier, type 08/00/01,
// then the given resource bytes, padded with zeros.
std::vector<uint8_t> node_bytes(uint8_t handle, std::vector<uint8_t> res = {0x79, 0x00}, uint16_t size = 0) {
    // Bytes 0 and 1 hold the node's size and stay zero until the final length is known.
    const uint8_t head[12] = {0, 0, handle, 0x41, 0xD0, 0x0C, 0x02, 0x08, 0x00, 0x01, 0x03, 0x00};
    // sized once and filled in place (g++ 12 warns falsely on inserting into a small vector)
    std::vector<uint8_t> b(std::max<size_t>(size, 12 + res.size()), 0);
    std::memcpy(b.data(), head, 12);
    for (size_t i = 0; i < res.size(); i++) b[12 + i] = res[i];
    // The size goes in low byte first and includes the 12-byte header: the default two resource
    // bytes give 14, stored as 0Eh 00h.
    b[0] = (uint8_t)b.size();
    b[1] = (uint8_t)(b.size() >> 8);
    return b;
}

// Nodes 0, 1, ... n-1 handed out in order, the last followed by FFh;
// function 00h reports `count`.
void chain(emu::Machine& m, int n, uint8_t count) {
    // Any earlier script is dropped. n and count are independent, so a test can let function 00h
    // contradict the real list. Each handle equals its index in nodes, which lets tests patch a
    // node by its handle.
    m.pnp.nodes.clear();
    // With n = 3 the next handles are 1, 2 and FFh. n must not exceed 255, because a node with
    // handle FFh would look like the end mark.
    for (int i = 0; i < n; i++)
        m.pnp.nodes.push_back({(uint8_t)i, (uint8_t)(i + 1 < n ? i + 1 : 0xFF), 0, node_bytes((uint8_t)i)});
    m.pnp.node_count = count;
}

// Counts only far calls with stack arguments. log_calls has to be set before the probe runs.
size_t bios_calls(const emu::Machine& m) {
    size_t n = 0;
    for (const auto& c : m.log) n += c.kind == emu::CallRecord::FAR_STACK;
    return n;
}

// A machine with a valid header and a scripted BIOS at the entry point that header names. The node
// list is left to the test, which calls chain() and changes any default before probe().
struct PnpMachine : AttachedMachine {
    PnpMachine() {
        put_header(m, 0xF6060);
        m.pnp.present = true;
        m.pnp.seg = ENTRY_SEG;
        m.pnp.off = ENTRY_OFF;
        m.pnp.fn00_status = 0;
        m.pnp.node_size = 64;
        m.log_calls = true;
    }
    // The record is filled with AAh first, so a field the probe forgets to write shows up as AAAAh
    // and not as a plausible 0.
    std::unique_ptr<PnpInfo> probe(const PciInfo* pci = nullptr) {
        auto p = std::make_unique<PnpInfo>();
        std::memset(p.get(), 0xAA, sizeof *p);
        probe_isa_pnp(*p, pci);
        return p;
    }
    // Keeps the order of the log: the function 00h call comes first, then the function 01h calls.
    std::vector<emu::CallRecord> calls() const {
        std::vector<emu::CallRecord> v;
        for (const auto& c : m.log)
            if (c.kind == emu::CallRecord::FAR_STACK) v.push_back(c);
        return v;
    }
};

}  // namespace

// These machines carry a header but no scripted BIOS. A hit therefore costs exactly one BIOS call,
// the unanswered function 00h query, and a miss must cause none.
TEST(PnpHeader, SearchRulesAndHeaderFields) {
    struct Case {
        const char* what;
        void (*setup)(emu::Machine&);
        uint32_t found_at;  // 0: none
    };
    // The last byte of a header may be FFFFFh: FFFD0h + 30h = 100000h still fits, while a length
    // of 31h is one byte too long.
    const Case cases[] = {
        {"at F0000h", [](emu::Machine& m) { put_header(m, 0xF0000); }, 0xF0000},
        {"length 32 skipped, 33 accepted",
         [](emu::Machine& m) {
             // The short structure lies first and has a valid checksum, so its length is the only
             // reason to pass over it.
             put_header(m, 0xF0000, 32);
             put_header(m, 0xF0040, 33);
         },
         0xF0040},
        {"bad checksum does not stop the search",
         [](emu::Machine& m) {
             put_header(m, 0xF1000, 0x21, 0x10, 0, false);
             put_header(m, 0xF2000);
         },
         0xF2000},
        {"two valid ones: the lower", [](emu::Machine& m) {
             // The higher one is written first, so the result has to follow the address and not
             // the order of writing.
             put_header(m, 0xF9000);
             put_header(m, 0xF3000);
         },
         0xF3000},
        {"not on a 16-byte step", [](emu::Machine& m) { put_header(m, 0xF0008); }, 0},
        {"below F0000h", [](emu::Machine& m) { put_header(m, 0xEFFF0); }, 0},
        {"ends exactly at the 1 MB line", [](emu::Machine& m) { put_header(m, 0xFFFD0, 0x30); }, 0xFFFD0},
        // The checksum is made over the bytes the reads would see (they wrap at 1 MB).
        {"would cross the 1 MB line", [](emu::Machine& m) { put_header(m, 0xFFFD0, 0x31); }, 0},
        {"at FFFF0h, crossing", [](emu::Machine& m) { put_header(m, 0xFFFF0, 0x21); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AttachedMachine a;
        c.setup(a.m);
        a.m.log_calls = true;
        PnpInfo p;
        std::memset(&p, 0xAA, sizeof p);
        probe_isa_pnp(p, nullptr);
        EXPECT_EQ(p.pnp_present, c.found_at ? 1 : 0);
        EXPECT_EQ(p.header_address, c.found_at);
        EXPECT_EQ(bios_calls(a.m), c.found_at ? 1u : 0u);
    }

    struct Fields {
        uint8_t version;
        uint16_t control;
        uint16_t major, minor, event_mode;
    };
    // The version holds one digit per nibble, so 21h gives 2 and 1. The event mode is the low two
    // bits of the control word: FFF6h ends in binary 10 and gives 2, whatever the upper bits say.
    for (const Fields& f : {Fields{0x10, 0x0003, 1, 0, 3}, Fields{0x21, 0xFFF6, 2, 1, 2}, Fields{0x10, 0x0001, 1, 0, 1}}) {
        AttachedMachine a;
        put_header(a.m, 0xF6060, 0x21, f.version, f.control);
        PnpInfo p;
        probe_isa_pnp(p, nullptr);
        ASSERT_EQ(p.pnp_present, 1);
        EXPECT_EQ(p.version_major, f.major);
        EXPECT_EQ(p.version_minor, f.minor);
        EXPECT_EQ(p.event_mode, f.event_mode);
        EXPECT_EQ(p.rm_entry_segment, ENTRY_SEG);
        EXPECT_EQ(p.rm_entry_offset, ENTRY_OFF);
        EXPECT_EQ(p.rm_data_segment, DATA_SEG);
    }
}

TEST(PnpProbe, IsaEvidenceComesOnlyFromThePciBridgeFlag) {
    PnpMachine b;
    chain(b.m, 1, 1);
    auto pci = std::make_unique<PciInfo>();
    std::memset(pci.get(), 0, sizeof *pci);
    EXPECT_EQ(b.probe()->isa_compatible, 0);
    auto p = b.probe(pci.get());
    EXPECT_EQ(p->isa_compatible, 0);
    EXPECT_EQ(p->isa_bridge_evidence, 0);
    EXPECT_EQ(p->nodes_captured, 1);  // whatever the PnP BIOS reports
    // Only this flag changes between the two probes, so the new result cannot come from the nodes
    // or the header.
    pci->isa_bridge_found = 1;
    p = b.probe(pci.get());
    EXPECT_EQ(p->isa_compatible, 1);
    EXPECT_EQ(p->isa_bridge_evidence, 1);
}

TEST(PnpProbe, CallFramesPointIntoTheDataBlock) {
    PnpMachine b;
    chain(b.m, 2, 2);
    // Both bytes are nonzero, so losing either half of the size word would show. The value is also
    // below the 2048-byte limit, so the nodes are still fetched.
    b.m.pnp.node_size = 0x0123;
    auto p = b.probe();
    auto calls = b.calls();
    ASSERT_EQ(calls.size(), 3u);
    // The BIOS gets segment:offset pairs. The block has to start on a 16-byte boundary for this
    // segment with offset 0 to mean its first byte.
    const uint16_t seg = (uint16_t)(dos_data_block() >> 4);
    for (const auto& c : calls) {
        EXPECT_EQ(c.seg, ENTRY_SEG);
        EXPECT_EQ(c.off, ENTRY_OFF);
    }
    // function 0, count pointer, size pointer, BIOS selector
    ASSERT_EQ(calls[0].args.size(), 6u);
    // Each argument is one word and a far pointer takes two, offset before segment: 1 + 2 + 2 + 1
    // = 6 words here, and 7 for function 1 with its control flag.
    EXPECT_EQ(calls[0].args[0], 0);
    EXPECT_EQ(calls[0].args[2], seg);
    EXPECT_EQ(calls[0].args[4], seg);
    EXPECT_EQ(calls[0].args[5], DATA_SEG);
    // The count and the size need separate places, or one answer would overwrite the other.
    EXPECT_NE(calls[0].args[1], calls[0].args[3]);
    // function 1, handle pointer, buffer pointer, control flag 2, BIOS selector
    for (size_t i = 1; i < 3; i++) {
        ASSERT_EQ(calls[i].args.size(), 7u);
        EXPECT_EQ(calls[i].args[0], 1);
        EXPECT_EQ(calls[i].args[2], seg);
        EXPECT_EQ(calls[i].args[4], seg);
        EXPECT_EQ(calls[i].args[5], 2);
        EXPECT_EQ(calls[i].args[6], DATA_SEG);
        // the buffer's 2048 bytes stay inside the data block
        EXPECT_LE(calls[i].args[3] + 2048u, dos_data_block_size());
    }
    EXPECT_EQ(p->node_api_ok, 1);
    EXPECT_EQ(p->nodes_reported, 2);
    EXPECT_EQ(p->max_node_size, 0x0123);
    EXPECT_EQ(p->nodes_captured, 2);
}

// Without a BIOS behind the entry point nothing is written through the
// pointers, so what the module state holds afterwards is what the caller
// cleared before the call.
TEST(PnpProbe, CountSizeAndWholeNodeBufferClearedBeforeTheCalls) {
    AttachedMachine a;
    const uint32_t block = dos_data_block();
    // The block is filled with a nonzero pattern, so a zero found after a call must have been
    // written by the code under test.
    for (uint32_t i = 0; i < 0x1000; i++) a.m.at(block + i) = 0xAA;
    a.m.log_calls = true;
    EXPECT_EQ(pnp_bios_get_node_count(), 0xFFFF);
    // The reference points into the log, so it is used up before the next call adds a record.
    const auto& c0 = a.m.log.back();
    ASSERT_EQ(c0.args.size(), 6u);
    EXPECT_EQ(a.m.at(block + c0.args[1]), 0);
    // The count is a single byte, while the size after it is a word and needs both bytes cleared.
    EXPECT_EQ(a.m.at(block + c0.args[3]), 0);
    EXPECT_EQ(a.m.at(block + c0.args[3] + 1), 0);

    EXPECT_EQ(pnp_bios_get_node(0x07), 0xFFFF);
    const auto& c1 = a.m.log.back();
    ASSERT_EQ(c1.args.size(), 7u);
    // The handle travels in memory, not on the stack; with no BIOS to replace it by the next
    // handle, the requested one is still there.
    EXPECT_EQ(a.m.at(block + c1.args[1]), 0x07);
    for (uint32_t i = 0; i < 2048; i++) ASSERT_EQ(a.m.at(block + c1.args[3] + i), 0) << i;

    // A short node after a long one keeps nothing of the long one's bytes.
    PnpMachine b;
    chain(b.m, 2, 2);
    // This node is 12 + 10 = 22 bytes long and yields one I/O entry. Left in the buffer, the same
    // ten bytes would give the second node an I/O entry too.
    b.m.pnp.nodes[0].bytes = node_bytes(0, {0x47, 0x01, 0xF8, 0x03, 0xF8, 0x03, 0x01, 0x08, 0x79, 0x00});
    b.m.pnp.nodes[1].bytes = node_bytes(1, {}, 12);
    b.m.pnp.nodes[1].bytes[0] = 22;  // claims the ten bytes after its header too
    auto p = b.probe();
    ASSERT_EQ(p->nodes_captured, 2);
    EXPECT_EQ(p->nodes[0].io_count, 1);
    EXPECT_EQ(p->nodes[1].node_size, 22);
    EXPECT_EQ(p->nodes[1].io_count, 0);
}

TEST(PnpProbe, EnumerationEnds) {
    struct Case {
        const char* what;
        void (*setup)(emu::Machine&);
        // The numbers at the end of each case follow this order, with the function 01h calls last.
        uint16_t api_ok, too_small, captured, limited, last_status;
        size_t fn01_calls;
    };
    // The reported count does not steer the walk, except that 0 prevents it: 5 nodes are captured
    // although 3 are reported. The list counts as limited if the 64th node names a successor or if
    // more than 64 nodes are reported.
    const Case cases[] = {
        {"function 00h fails", [](emu::Machine& m) { chain(m, 3, 3); m.pnp.fn00_status = 0x0081; }, 0, 0, 0, 0, 0, 0},
        {"no nodes reported", [](emu::Machine& m) { chain(m, 3, 0); }, 1, 0, 0, 0, 0, 0},
        {"largest node 2048", [](emu::Machine& m) { chain(m, 2, 2); m.pnp.node_size = 2048; }, 1, 0, 2, 0, 0, 2},
        {"largest node 2049", [](emu::Machine& m) { chain(m, 2, 2); m.pnp.node_size = 2049; }, 1, 1, 0, 0, 0, 0},
        {"FFh after the first", [](emu::Machine& m) { chain(m, 1, 5); }, 1, 0, 1, 0, 0, 1},
        {"more nodes than reported", [](emu::Machine& m) { chain(m, 5, 3); }, 1, 0, 5, 0, 0, 5},
        {"repeated handle",
         [](emu::Machine& m) {
             chain(m, 3, 3);
             // Node 1 names itself as its successor. The walk must stop after two calls and
             // without an error status, or it would go round forever.
             m.pnp.nodes[1].next = 1;
         },
         1, 0, 2, 0, 0, 2},
        {"exactly 64", [](emu::Machine& m) { chain(m, 64, 64); }, 1, 0, 64, 0, 0, 64},
        {"count 70, FFh after 64", [](emu::Machine& m) { chain(m, 64, 70); }, 1, 0, 64, 1, 0, 64},
        {"a 65th announced", [](emu::Machine& m) { chain(m, 65, 65); }, 1, 0, 64, 1, 0, 64},
        {"a 65th announced, count 64", [](emu::Machine& m) { chain(m, 100, 64); }, 1, 0, 64, 1, 0, 64},
        {"fails on the third call",
         [](emu::Machine& m) {
             chain(m, 5, 5);
             // The failing call is counted but its node is not captured, hence 3 calls and 2
             // nodes.
             m.pnp.nodes[2].status = 0x008F;
         },
         1, 0, 2, 0, 0x008F, 3},
        {"unknown next handle",
         [](emu::Machine& m) {
             chain(m, 2, 2);
             // The chain has only handles 0 and 1, so the scripted BIOS answers the third call
             // with 0083h.
             m.pnp.nodes[1].next = 0x40;
         },
         1, 0, 2, 0, 0x0083, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PnpMachine b;
        c.setup(b.m);
        auto p = b.probe();
        EXPECT_EQ(p->node_api_ok, c.api_ok);
        // Only the first case makes function 00h fail, so its status stands here and not in a
        // column.
        EXPECT_EQ(p->node_api_status, c.api_ok ? 0 : 0x0081);
        EXPECT_EQ(p->node_buffer_too_small, c.too_small);
        EXPECT_EQ(p->nodes_captured, c.captured);
        EXPECT_EQ(p->node_list_limited, c.limited);
        EXPECT_EQ(p->last_node_status, c.last_status);
        // The 1 is the function 00h call, made once in each case, even when it fails.
        EXPECT_EQ(bios_calls(b.m), 1 + c.fn01_calls);
        for (uint16_t i = 0; i < p->nodes_captured; i++) EXPECT_EQ(p->nodes[i].handle, i);
    }
}

TEST(PnpProbe, StatusAndEventTexts) {
    struct Code {
        uint16_t code;
        const char* text;
    };
    // The lookup takes the whole word: 0182h is unknown although its low byte 82h has a text.
    // Umlauts are DOS code page bytes, 81h being a small u umlaut.
    for (const Code& c : {Code{0x0000, "Erfolgreich"}, Code{0x007F, "Nicht statisch gesetzt"},
                          Code{0x0081, "Unbekannte Funktion"}, Code{0x0082, "Funktion nicht unterst\x81tzt"},
                          Code{0x0083, "Ung\x81ltige Kennung"}, Code{0x0084, "Ung\x81ltiger Parameter"},
                          Code{0x0085, "Setzen fehlgeschlagen"}, Code{0x0086, "Keine Ereignisse ausstehend"},
                          Code{0x0087, "System nicht angedockt"}, Code{0x0088, "Keine ISA-PnP-Karten"},
                          Code{0x008C, "Puffer zu klein"}, Code{0x008F, "Hardwarefehler"},
                          Code{0x0089, "Unbekannter PnP-BIOS-Status"}, Code{0x0182, "Unbekannter PnP-BIOS-Status"},
                          Code{0xFFFF, "Unbekannter PnP-BIOS-Status"}})
        EXPECT_STREQ(pnp_status_text(c.code), c.text) << c.code;
    // Only the low two bits select the text: 4 reads as 0 and FFFEh as 2.
    for (const Code& c : {Code{0, "Nicht unterst\x81tzt"}, Code{1, "Abfragebetrieb"}, Code{2, "Asynchron"},
                          Code{3, "Reserviert / unbekannt"}, Code{4, "Nicht unterst\x81tzt"},
                          Code{0xFFFE, "Asynchron"}})
        EXPECT_STREQ(pnp_event_mode_text(c.code), c.text) << c.code;
}
