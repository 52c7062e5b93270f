// The register contracts of the emulated video BIOS (INT 10h).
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

Regs call10(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0) {
    Regs r = regs(eax, ebx, ecx, edx);
    int86(0x10, r);
    return r;
}

}  // namespace

TEST(VideoBios, PowerOnState) {
    for (uint8_t mode : {0x03, 0x07}) {
        AttachedMachine a;
        emu::reset_video(a.m, mode);
        Regs r = call10(0x0F00, 0x1234);
        EXPECT_EQ(r.eax & 0xFFFF, 0x5000u | mode);  // AH = 80 columns, AL = mode
        EXPECT_EQ(r.ebx & 0xFFFF, 0x0034u);         // BH = page 0, BL untouched
        r = call10(0x0300, 0, 0, 0xFFFF);
        EXPECT_EQ(r.edx & 0xFFFF, 0u);
        EXPECT_EQ(r.ecx & 0xFFFF, mode == 0x07 ? 0x0B0Cu : 0x0607u);
        EXPECT_EQ(ch_at(a.m, 24, 79), 0x20);
        EXPECT_EQ(attr_at(a.m, 24, 79), 0x07);
    }
    AttachedMachine a;
    emu::reset_video(a.m, 0x03);
    // Palette register 6 selects DAC register 14h, which holds the text-mode brown.
    Regs r = call10(0x1007, 0x0006);
    EXPECT_EQ((r.ebx >> 8) & 0xFF, 0x14u);
    r = call10(0x1015, 0x0014);
    EXPECT_EQ((r.edx >> 8) & 0xFF, 0x2Au);
    EXPECT_EQ(r.ecx & 0xFFFF, 0x1500u);
    r = call10(0x1A00);
    EXPECT_EQ(r.eax & 0xFF, 0x1Au);
    EXPECT_EQ(r.ebx & 0xFFFF, 0x0008u);
}

TEST(VideoBios, CursorPositionPerPageAndShape) {
    AttachedMachine a;
    emu::reset_video(a.m, 0x03);
    call10(0x0200, 0x0100, 0, 0x0A05);  // page 1: row 10, column 5
    call10(0x0200, 0x0000, 0, 0x0102);  // page 0: row 1, column 2
    EXPECT_EQ(call10(0x0300, 0x0100).edx & 0xFFFF, 0x0A05u);
    EXPECT_EQ(call10(0x0300, 0x0000).edx & 0xFFFF, 0x0102u);
    EXPECT_EQ(a.m.at(0x452), 0x05);  // 40:52h, page 1 column
    EXPECT_EQ(a.m.at(0x453), 0x0A);

    call10(0x0100, 0, 0x2000);
    EXPECT_EQ(call10(0x0300).ecx & 0xFFFF, 0x2000u);
    EXPECT_TRUE(a.m.video.cursor_hidden);
    EXPECT_EQ(a.m.at(0x461), 0x20);
    EXPECT_EQ(a.m.at(0x460), 0x00);
    call10(0x0100, 0, 0x0607);
    EXPECT_FALSE(a.m.video.cursor_hidden);
}

TEST(VideoBios, WriteCharacterWithRepeatCount) {
    AttachedMachine a;
    emu::reset_video(a.m, 0x03);
    call10(0x0200, 0, 0, 0x0304);
    call10(0x0941, 0x001E, 3);  // 'A' in 1Eh, three times
    for (int c = 4; c < 7; c++) {
        EXPECT_EQ(ch_at(a.m, 3, c), 'A');
        EXPECT_EQ(attr_at(a.m, 3, c), 0x1E);
    }
    EXPECT_EQ(ch_at(a.m, 3, 7), ' ');
    EXPECT_EQ(ch_at(a.m, 3, 3), ' ');
    EXPECT_EQ(call10(0x0300).edx & 0xFFFF, 0x0304u);  // the cursor does not move

    // A count beyond the end of a row goes on in the next row but never
    // leaves the page.
    call10(0x0200, 0, 0, 0x184E);
    call10(0x0958, 0x0070, 5000);
    EXPECT_EQ(ch_at(a.m, 24, 78), 'X');
    EXPECT_EQ(ch_at(a.m, 24, 79), 'X');
    EXPECT_EQ(a.m.at(0xB8000 + 0x1000), 0x20);  // page 1 untouched

    // Page 1 lies 1000h bytes further on.
    call10(0x0200, 0x0100, 0, 0x0000);
    call10(0x0942, 0x0107, 1);
    EXPECT_EQ(a.m.at(0xB9000), 'B');
}

TEST(VideoBios, MonochromeTextBufferAtB0000) {
    AttachedMachine a;
    emu::reset_video(a.m, 0x07);
    call10(0x0200, 0, 0, 0x0000);
    call10(0x094D, 0x0070, 1);
    EXPECT_EQ(a.m.at(0xB0000), 'M');
    EXPECT_EQ(a.m.at(0xB0001), 0x70);
    EXPECT_NE(a.m.at(0xB8000), 'M');
}

TEST(VideoBios, DacWriteAndReadBack) {
    AttachedMachine a;
    emu::reset_video(a.m, 0x03);
    call10(0x1010, 0x0014, 0x21FF, 0x3F00);  // red 3Fh, green 21h, blue FFh -> 3Fh (six bits)
    Regs r = call10(0x1015, 0x0014);
    EXPECT_EQ((r.edx >> 8) & 0xFF, 0x3Fu);
    EXPECT_EQ((r.ecx >> 8) & 0xFF, 0x21u);
    EXPECT_EQ(r.ecx & 0xFF, 0x3Fu);
}

TEST(VideoBios, WithoutVgaThePaletteCallsChangeNothing) {
    AttachedMachine a;
    emu::reset_video(a.m, 0x03);
    a.m.video.vga = false;
    uint8_t dac_before[3];
    std::memcpy(dac_before, a.m.video.dac[0x14], 3);
    struct Case {
        uint32_t eax, ebx, ecx, edx;
    } cases[] = {{0x1A00, 0x1234, 0x5678, 0x9ABC},
                 {0x1007, 0x0006, 0x1111, 0x2222},
                 {0x1015, 0x0014, 0x3333, 0x4444},
                 {0x1010, 0x0014, 0x0000, 0x0000}};
    for (const Case& c : cases) {
        Regs r = call10(c.eax, c.ebx, c.ecx, c.edx);
        EXPECT_EQ(r.eax, c.eax) << std::hex << c.eax;
        EXPECT_EQ(r.ebx, c.ebx) << std::hex << c.eax;
        EXPECT_EQ(r.ecx, c.ecx) << std::hex << c.eax;
        EXPECT_EQ(r.edx, c.edx) << std::hex << c.eax;
    }
    EXPECT_EQ(std::memcmp(dac_before, a.m.video.dac[0x14], 3), 0);
}
