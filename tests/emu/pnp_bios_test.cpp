/*
 * Calls the emulated Plug and Play BIOS with argument words as a real-mode caller would push them,
 * then checks the return code and the bytes left in emulated memory. Calls made through PnpMachine
 * go by way of far_call_stack to the entry point set up in its constructor. Function 00h reports
 * the node count and size; function 01h copies one node and replaces the caller's handle with the
 * next one. The last checks use emu::pnp_bios_call directly, because its bool result separates a
 * call that was not taken from one that returned an error code.
 */
#include <gtest/gtest.h>

#include <vector>

#include "emu/services.h"
#include "platform/realmode.h"
#include "support/harness.h"

namespace {

constexpr uint16_t ENTRY_SEG = 0xF000, ENTRY_OFF = 0xD113;

// Three nodes: 00h -> 01h -> 05h -> end, the last one shorter.
struct PnpMachine : testing_support::AttachedMachine {
    PnpMachine() {
        m.pnp.present = true;
        m.pnp.seg = ENTRY_SEG;
        m.pnp.off = ENTRY_OFF;
        m.pnp.fn00_status = 0;
        m.pnp.node_count = 3;
        // Two different nonzero bytes, so the test sees both the width and the order of the stored
        // word: 0x23 first, then 0x01.
        m.pnp.node_size = 0x0123;
        // Each entry gives the handle, the next handle, the return code and the raw bytes. The raw
        // bytes begin with their own length as a little-endian word and then the handle. The jump
        // from 01h to 05h means that counting handles upwards would miss the last node.
        m.pnp.nodes = {{0x00, 0x01, 0, {0x0A, 0x00, 0x00, 0x41, 0xD0, 0x00, 0x01, 0x02, 0x03, 0x04}},
                       {0x01, 0x05, 0, {0x08, 0x00, 0x01, 0x41, 0xD0, 0x0B, 0x00, 0x79}},
                       {0x05, 0xFF, 0, {0x03, 0x00, 0x05}}};
    }
    // The words run from the function number on, each far pointer as offset before segment. The
    // count goes along too, so a frame that is too short can be refused.
    uint16_t call(std::vector<uint16_t> args) { return far_call_stack(ENTRY_SEG, ENTRY_OFF, args.data(), (uint16_t)args.size()); }
};

}  // namespace

TEST(PnpBios, Function00WritesCountAndSizeThroughFarPointers) {
    PnpMachine p;
    // count byte at 7000:0010, size word at 7000:0020 (both cleared, as the caller does)
    EXPECT_EQ(p.call({0x00, 0x0010, 0x7000, 0x0020, 0x7000, 0xF000}), 0x0000);
    // Segment 0x7000 times 16 plus offset 0x0010 gives the linear address 0x70010.
    EXPECT_EQ(p.m.at(0x70010), 3);
    EXPECT_EQ(p.m.at(0x70020), 0x23);
    EXPECT_EQ(p.m.at(0x70021), 0x01);
    // The count is a single byte, so its neighbour must stay 0.
    EXPECT_EQ(p.m.at(0x70011), 0);

    p.m.pnp.fn00_status = 0x0082;
    EXPECT_EQ(p.call({0x00, 0x0010, 0x7000, 0x0020, 0x7000, 0xF000}), 0x0082);
}

TEST(PnpBios, Function01WalksTheHandlesToFFh) {
    PnpMachine p;
    const uint32_t handle = 0x70000, buf = 0x70100;
    uint8_t h = 0;
    std::vector<uint8_t> seen;
    for (int i = 0; i < 3; i++) {
        // The marker covers 16 bytes, more than the longest node's 10, and is renewed each round
        // so that the byte just past any node still shows an overrun.
        for (uint32_t k = 0; k < 16; k++) p.m.at(buf + k) = 0xEE;
        p.m.at(handle) = h;
        ASSERT_EQ(p.call({0x01, 0x0000, 0x7000, 0x0100, 0x7000, 0x0002, 0xF000}), 0x0000);
        const auto& node = p.m.pnp.nodes[(size_t)i];
        for (size_t k = 0; k < node.bytes.size(); k++) EXPECT_EQ(p.m.at(buf + (uint32_t)k), node.bytes[k]);
        EXPECT_EQ(p.m.at(buf + (uint32_t)node.bytes.size()), 0xEE);  // never more than the node
        // The handle byte is both input and output: what the call left there selects the node of
        // the next round.
        h = p.m.at(handle);
        seen.push_back(h);
    }
    // These are the handles handed back, so the starting 00h is not among them.
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x01, 0x05, 0xFF}));
}

TEST(PnpBios, RefusalsAndForeignAddresses) {
    PnpMachine p;
    // an unknown handle: its code, buffer and handle byte untouched
    p.m.at(0x70000) = 0x02;
    p.m.at(0x70100) = 0xEE;
    EXPECT_EQ(p.call({0x01, 0x0000, 0x7000, 0x0100, 0x7000, 0x0002, 0xF000}), 0x0083);
    EXPECT_EQ(p.m.at(0x70000), 0x02);
    EXPECT_EQ(p.m.at(0x70100), 0xEE);

    // a node's own return code is handed back
    p.m.pnp.nodes[1].status = 0x008F;
    p.m.at(0x70000) = 0x01;
    EXPECT_EQ(p.call({0x01, 0x0000, 0x7000, 0x0100, 0x7000, 0x0002, 0xF000}), 0x008F);

    EXPECT_EQ(p.call({0x02, 0x0000, 0x7000, 0x0100, 0x7000, 0x0002, 0xF000}), 0x0081);  // unknown function
    EXPECT_EQ(p.call({0x01, 0x0000, 0x7000, 0x0100, 0x7000, 0x0003, 0xF000}), 0x0084);  // bad control flag
    EXPECT_EQ(p.call({0x00, 0x0010, 0x7000}), 0x0084);                                  // frame too short

    // A preset value shows that a call which is not taken leaves the result alone.
    uint16_t ax = 0x1234;
    uint16_t args[] = {0x00, 0x0010, 0x7000, 0x0020, 0x7000, 0xF000};
    // Segment and offset must both match: here only the offset is wrong, in the next call only the
    // segment.
    EXPECT_FALSE(emu::pnp_bios_call(p.m, ENTRY_SEG, ENTRY_OFF + 1, args, 6, &ax));
    EXPECT_FALSE(emu::pnp_bios_call(p.m, 0xE000, ENTRY_OFF, args, 6, &ax));
    EXPECT_EQ(ax, 0x1234);
    p.m.pnp.present = false;
    EXPECT_FALSE(emu::pnp_bios_call(p.m, ENTRY_SEG, ENTRY_OFF, args, 6, &ax));
    EXPECT_EQ(p.m.at(0x70010), 0);  // nothing written
}
