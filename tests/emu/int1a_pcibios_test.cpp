// The emulated PCI BIOS: installation check, word and doubleword reads and
// the refusals a real PCI BIOS gives.
#include <gtest/gtest.h>

#include "emu/machine.h"
#include "emu/pci_install.h"
#include "emu/services.h"

namespace {

// ECX starts as 0x12345678 so that a test can tell how much of it was written: a word read keeps
// the upper 0x1234, a refusal keeps all of it.
Regs call(emu::Machine& m, uint32_t eax, uint32_t ebx = 0, uint32_t edi = 0) {
    Regs r{};
    r.eax = eax;
    r.ebx = ebx;
    r.edi = edi;
    r.ecx = 0x12345678;
    emu::int1a_pcibios(m, r);
    return r;
}

emu::Machine with_bios() {
    emu::Machine m;
    m.pci.present = true;
    m.pci.install = emu::pci21_install_answer(0x03);
    std::array<uint8_t, 256> s{};
    // Each byte holds its own offset, so a value read back names the registers it came from.
    for (int i = 0; i < 256; i++) s[i] = (uint8_t)i;
    // The key has the layout of BX in the calls: bus 1 in the high byte, then device 3 shifted
    // left by three plus function 0, which gives 0x18.
    m.pci.config[0x0118] = s;  // 01:03.0
    return m;
}

TEST(PciBiosEmu, WithoutBiosEveryCallGetsTheRefusal) {
    emu::Machine m;
    for (uint32_t ax : {0xB101u, 0xB109u, 0xB10Au, 0xB102u}) {
        Regs r = call(m, ax);
        EXPECT_EQ(r.cflag, 1);
        EXPECT_EQ(reg_hi(r.eax), 0x86);
    }
    m.pci.refusal = emu::RegAnswer();
    m.pci.refusal.cf = 1;
    // The mask confines the answer to AH, where 0x81 now replaces the default 0x86.
    m.pci.refusal.set(emu::R_EAX, 0xFF00, 0x8100);
    EXPECT_EQ(reg_hi(call(m, 0xB101).eax), 0x81);
    // Other INT 1Ah functions (the clock) are not the PCI BIOS's business.
    Regs r = call(m, 0x0200);
    EXPECT_EQ(r.eax, 0x0200u);
}

TEST(PciBiosEmu, InstallationCheckAndReads) {
    emu::Machine m = with_bios();
    Regs r = call(m, 0xB101);
    EXPECT_EQ(r.cflag, 0);
    EXPECT_EQ(r.eax & 0xFFFF, 0x0001u);
    EXPECT_EQ(r.ebx & 0xFFFF, 0x0210u);
    EXPECT_EQ(r.ecx & 0xFF, 0x03u);
    // From the lowest byte up this is 50h 43h 49h 20h, the signature "PCI ".
    EXPECT_EQ(r.edx, 0x20494350u);

    r = call(m, 0xB109, 0x0118, 0x0E);
    EXPECT_EQ(r.cflag, 0);
    EXPECT_EQ(reg_hi(r.eax), 0x00);
    EXPECT_EQ(r.ecx, 0x12340F0Eu);  // CX only, little-endian
    // FCh is the last doubleword of the 256 bytes, and this read replaces the whole of ECX.
    r = call(m, 0xB10A, 0x0118, 0xFC);
    EXPECT_EQ(r.cflag, 0);
    EXPECT_EQ(r.ecx, 0xFFFEFDFCu);

    // A function without configuration space: all ones, and success.
    r = call(m, 0xB109, 0x0119, 0x00);
    EXPECT_EQ(r.cflag, 0);
    EXPECT_EQ(r.ecx & 0xFFFF, 0xFFFFu);
    r = call(m, 0xB10A, 0x0200, 0x10);
    EXPECT_EQ(r.cflag, 0);
    EXPECT_EQ(r.ecx, 0xFFFFFFFFu);
}

TEST(PciBiosEmu, Refusals) {
    emu::Machine m = with_bios();
    // The key is BX shifted left by eight with the register below it, here 0x01183C; the value is
    // the AH to return.
    m.pci.failing_reads[(0x0118u << 8) | 0x3C] = 0x88;
    // Code 0x87 covers offsets that are not a multiple of the access size or lie past FFh: 0x0E
    // suits a word but not a doubleword.
    struct Case {
        uint32_t ax;
        uint16_t reg;
        uint8_t ah;
    } cases[] = {
        {0xB109, 0x01, 0x87},  {0xB109, 0xFF, 0x87},  {0xB109, 0x100, 0x87},
        {0xB10A, 0x02, 0x87},  {0xB10A, 0x0E, 0x87},  {0xB10A, 0x100, 0x87},
        {0xB109, 0x3C, 0x88},  {0xB108, 0x00, 0x81},  {0xB10C, 0x04, 0x81},
        {0xB102, 0x00, 0x81},  {0xB18E, 0x00, 0x81},
    };
    for (const Case& c : cases) {
        Regs r = call(m, c.ax, 0x0118, c.reg);
        EXPECT_EQ(r.cflag, 1) << std::hex << c.ax << " " << c.reg;
        EXPECT_EQ(reg_hi(r.eax), c.ah) << std::hex << c.ax << " " << c.reg;
        EXPECT_EQ(r.ecx, 0x12345678u);
    }
    // The failing register is that one register of that one function.
    EXPECT_EQ(call(m, 0xB109, 0x0118, 0x3E).cflag, 0);
    // 0x0110 has no configuration space, so this read succeeds with the answer for an absent
    // function.
    EXPECT_EQ(call(m, 0xB109, 0x0110, 0x3C).cflag, 0);
}

}  // namespace
