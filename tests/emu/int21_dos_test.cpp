// The register contracts of the DOS services the program calls (INT 21h
// AH=08h and AH=30h).
#include <gtest/gtest.h>

#include <cstring>

#include "emu/services.h"
#include "platform/realmode.h"
#include "support/harness.h"
#include "support/screen_cells.h"

using testing_support::AttachedMachine;
using testing_support::regs;
using ui_test::attr_at;
using ui_test::ch_at;

namespace {

}  // namespace

TEST(DosServices, VersionAnswer) {
    AttachedMachine a;
    a.m.dos.major = 5;
    a.m.dos.minor = 0;
    Regs r = regs(0x3000, 0xFFFF, 0xFFFF);
    int86(0x21, r);
    EXPECT_EQ(r.eax & 0xFFFF, 0x0005u);
    EXPECT_EQ(r.ebx & 0xFFFF, 0u);
    EXPECT_EQ(r.ecx & 0xFFFF, 0u);

    // A function the emulated DOS does not have leaves the registers alone.
    r = regs(0x4C00, 1, 2, 3);
    int86(0x21, r);
    EXPECT_EQ(r.eax, 0x4C00u);
    EXPECT_EQ(r.ebx, 1u);
}

TEST(DosServices, ConsoleInputOneBytePerCall) {
    AttachedMachine a;
    a.con.push_keys(std::string("a\x00\x48\xE0\x50\x1B", 6));
    const uint8_t expected[] = {'a', 0x00, 0x48, 0xE0, 0x50, 0x1B};
    for (uint8_t e : expected) {
        Regs r = regs(0x0800);
        int86(0x21, r);
        EXPECT_EQ(r.eax & 0xFFFF, 0x0800u | e);
    }
    // Only real keystrokes wait: the scan codes came without a wait of their own.
    EXPECT_EQ(a.con.key_waits(), 4);
    Regs r = regs(0x0800);
    EXPECT_THROW(int86(0x21, r), frontend::KeysExhausted);
}
