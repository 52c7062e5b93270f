/*
 * Checks the physical-memory and port readers against an emulated machine, which each test
 * attaches before the first read and detaches before the machine goes out of scope.
 */
#include <gtest/gtest.h>

#include "emu/machine.h"
#include "platform/physmem.h"

namespace {

TEST(PhysMem, WordCarriesIntoSegmentAndLittleEndian) {
    emu::Machine m;
    emu::attach(&m);
    m.at(0xF000F) = 0x34;
    m.at(0xF0010) = 0x12;
    m.at(0xF0011) = 0x78;
    m.at(0xF0012) = 0x56;
    // The word straddles a 16-byte paragraph boundary, and the byte at F0010h becomes its high
    // half.
    EXPECT_EQ(phys_read_word(0xF000F), 0x1234);
    EXPECT_EQ(phys_read_dword(0xF000F), 0x56781234u);
    emu::attach(nullptr);
}

TEST(PhysMem, ChecksumAndEquals) {
    emu::Machine m;
    emu::attach(&m);
    m.at(0x500) = 0x10;
    m.at(0x501) = 0xF0;
    // 10h + F0h = 100h, zero in the low byte; with EFh the sum is FFh.
    EXPECT_EQ(phys_checksum_ok(0x500, 2), 1);
    m.at(0x501) = 0xEF;
    EXPECT_EQ(phys_checksum_ok(0x500, 2), 0);
    EXPECT_EQ(phys_checksum_ok(0x500, 0), 1);
    EXPECT_EQ(phys_equals(0x500, "\x10\xEF", 2), 1);
    EXPECT_EQ(phys_equals(0x500, "\x10\xEE", 2), 0);
    EXPECT_EQ(phys_equals(0x500, "", 0), 1);
    emu::attach(nullptr);
}

TEST(PhysMem, UnlistedPortsReadAllOnes) {
    emu::Machine m;
    emu::attach(&m);
    m.ports[0x21] = 0xB8;
    EXPECT_EQ(port_read_byte(0x21), 0xB8);
    EXPECT_EQ(port_read_byte(0x64), 0xFF);
    emu::attach(nullptr);
}

}  // namespace
