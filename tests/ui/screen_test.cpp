// The text screen: display detection, design mapping, character output
// through the video BIOS, the page frame and the restore at exit.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/realmode.h"
#include "support/harness.h"
#include "ui/screen.h"
#include "support/screen_cells.h"

using testing_support::AttachedMachine;
using ui_test::attr_at;
using ui_test::ch_at;
using ui_test::padded;
using ui_test::row_text;

namespace {

enum Display { VGA_COLOUR, EGA_COLOUR, MONO };

// A machine with the given display, screen_init already run.
struct ScreenMachine : AttachedMachine {
    // Sets up display mode, VGA flag and cursor bytes before screen_init runs, because that call
    // copies what it finds into screen_state, and the tests compare against it.
    explicit ScreenMachine(Display d) {
        // Mode 07h is monochrome text and 03h is 80x25 colour text.
        emu::reset_video(m, d == MONO ? 0x07 : 0x03);
        // EGA and VGA share mode 03h here, so this flag is the one thing that tells them apart.
        if (d == EGA_COLOUR) m.video.vga = false;
        m.at(0x461) = 0x0D;  // a cursor shape other than the default, to see it restored
        m.at(0x460) = 0x0E;
        // screen_state outlives a single test, so whatever an earlier one left is dropped before
        // init.
        screen_reset();
        screen_init();
    }
};

// Counts logged interrupts whose masked AX equals ax. A mask of FF00h compares AH alone, so ax
// 1000h matches 1000h and 1010h alike. A bit in ax outside the mask would make every comparison
// fail and the count 0.
int count_calls(emu::Machine& m, uint8_t vector, uint16_t ax_mask, uint16_t ax) {
    int n = 0;
    for (const emu::CallRecord& c : m.log)
        if (c.kind == emu::CallRecord::INT && c.vector == vector && (c.in.eax & ax_mask) == ax) n++;
    return n;
}

}  // namespace

TEST(Screen, InitDetectsTheDisplay) {
    struct Case {
        Display d;
        uint16_t mono, vga, design;
        const char* name;
    } cases[] = {
        {VGA_COLOUR, 0, 1, 0, "Design: Orvendal Dark"},
        {EGA_COLOUR, 0, 0, 2, "Design: Schwarz-Weiss"},
        {MONO, 1, 1, 2, "Design: Monochrom (MDA)"},
    };
    // The mono case keeps has_vga at 1 yet still gets design 2, so monochrome decides the design
    // before the VGA flag does. Design 2 also has two names, chosen by is_mono.
    for (const Case& c : cases) {
        ScreenMachine s(c.d);
        EXPECT_EQ(screen_state.is_mono, c.mono);
        EXPECT_EQ(screen_state.has_vga, c.vga);
        EXPECT_EQ(screen_state.ui_design, c.design);
        EXPECT_STREQ(design_name(), c.name);
        EXPECT_EQ(screen_state.saved_cursor_start, 0x0D);
        EXPECT_EQ(screen_state.saved_cursor_end, 0x0E);
    }
    // In the standard VGA text palette, colour 6 goes through palette register 6 to DAC entry 14h,
    // whose brown is 2A/15/00.
    ScreenMachine s(VGA_COLOUR);
    EXPECT_EQ(screen_state.palette6_dac_index, 0x14);
    EXPECT_EQ(screen_state.saved_dac_red, 0x2A);
    EXPECT_EQ(screen_state.saved_dac_green, 0x15);
    EXPECT_EQ(screen_state.saved_dac_blue, 0x00);
}

TEST(Screen, WithoutVgaTheDacIsNeverTouched) {
    // ScreenMachine would run screen_init before logging is on, so the machine is built by hand
    // and the calls made during init are counted too.
    AttachedMachine a;
    emu::reset_video(a.m, 0x03);
    a.m.video.vga = false;
    a.m.log_calls = true;
    screen_reset();
    screen_init();
    for (uint16_t d = 0; d < 3; d++) {
        screen_state.ui_design = d;
        apply_design_palette();
    }
    screen_restore();
    // AH=10h covers the palette and DAC calls. The mask leaves AL out, so no subfunction can slip
    // through.
    EXPECT_EQ(count_calls(a.m, 0x10, 0xFF00, 0x1000), 0);
}

TEST(Screen, DesignMapping) {
    // Attributes as callers pass them, and what each design turns them into.
    const uint8_t in[] = {0x60, 0x70, 0x06, 0x0F, 0x07, 0x08, 0x17};
    struct Case {
        Display d;
        uint16_t design;
        uint8_t out[7];
    } cases[] = {
        {VGA_COLOUR, 0, {0x60, 0x70, 0x06, 0x0F, 0x07, 0x08, 0x17}},
        {VGA_COLOUR, 1, {0x70, 0x70, 0x1F, 0x1F, 0x17, 0x17, 0x17}},
        {VGA_COLOUR, 2, {0x70, 0x70, 0x0F, 0x0F, 0x07, 0x07, 0x07}},
        {MONO, 0, {0x70, 0x70, 0x0F, 0x0F, 0x07, 0x07, 0x07}},
        {MONO, 1, {0x70, 0x70, 0x0F, 0x0F, 0x07, 0x07, 0x07}},
    };
    // On the mono display the stored design makes no difference: 0 and 1 both give the results of
    // design 2.
    for (const Case& c : cases) {
        ScreenMachine s(c.d);
        screen_state.ui_design = c.design;
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(map_attribute(in[i]), c.out[i]) << "design " << c.design << " attr " << std::hex << (int)in[i];
    }
    // With mapping switched off the attribute passes through unchanged; design 1 would otherwise
    // turn 08h into 17h.
    ScreenMachine s(VGA_COLOUR);
    screen_state.ui_design = 1;
    screen_state.design_mapping_on = 0;
    EXPECT_EQ(map_attribute(0x08), 0x08);
}

TEST(Screen, PutStringStopsAtTheRightEdge) {
    ScreenMachine s(VGA_COLOUR);
    // Columns 75 to 79 hold five characters, so FGH is dropped rather than wrapped to row 5.
    put_string(4, 75, "ABCDEFGH", 0x07);
    EXPECT_EQ(row_text(s.m, 4, 75, 5), "ABCDE");
    EXPECT_EQ(ch_at(s.m, 5, 0), ' ');
}

TEST(Screen, EveryCharacterIsCursorThenWrite) {
    ScreenMachine s(VGA_COLOUR);
    screen_state.ui_design = 1;
    // Logging starts after init, so the log holds just the calls of put_string: two per character.
    s.m.log_calls = true;
    put_string(2, 10, "ab", 0x08);
    ASSERT_EQ(s.m.log.size(), 4u);
    EXPECT_EQ(s.m.log[0].in.eax & 0xFF00, 0x0200u);
    // DH is the row and DL the column: row 2, column 10 gives 020Ah.
    EXPECT_EQ(s.m.log[0].in.edx & 0xFFFF, 0x020Au);
    // AH=09h writes the character in AL, here 61h for 'a', without moving the cursor. That is why
    // each character needs its own cursor call first.
    EXPECT_EQ(s.m.log[1].in.eax & 0xFFFF, 0x0961u);
    EXPECT_EQ(s.m.log[1].in.ebx & 0xFF, 0x17u);  // frame lines become normal text in design 1
    // CX is a repeat count; a larger value would overwrite the cells to the right.
    EXPECT_EQ(s.m.log[1].in.ecx & 0xFFFF, 1u);
    EXPECT_EQ(s.m.log[2].in.edx & 0xFFFF, 0x020Bu);
}

TEST(Screen, PageFrame) {
    for (Display d : {VGA_COLOUR, MONO}) {
        ScreenMachine s(d);
        // Leftover text in the body, which the frame has to clear; row 10 is checked for it below.
        put_string(10, 10, "old", 0x07);
        draw_page_frame();
        // The mono values are what map_attribute makes of 60h and 06h.
        uint8_t bar = d == MONO ? 0x70 : 0x60, hl = d == MONO ? 0x0F : 0x06;
        EXPECT_EQ(row_text(s.m, 0), padded(" Orvendal Labs / ORVSCAN 1.1  |  DE", 80));
        EXPECT_EQ(attr_at(s.m, 0, 0), bar);
        EXPECT_EQ(attr_at(s.m, 0, 79), bar);
        EXPECT_EQ(row_text(s.m, 1), padded(" HARDWARE-INFORMATIONEN / NUR LESEN", 80));
        EXPECT_EQ(attr_at(s.m, 1, 1), hl);
        // The highlight begins with the text in column 1; the leading blank keeps the normal
        // attribute.
        EXPECT_EQ(attr_at(s.m, 1, 0), 0x07);
        EXPECT_EQ(row_text(s.m, 2), std::string(80, '\xC4'));
        EXPECT_EQ(row_text(s.m, 22), std::string(80, '\xC4'));
        EXPECT_EQ(attr_at(s.m, 22, 40), d == MONO ? 0x07 : 0x08);
        EXPECT_EQ(row_text(s.m, 10), std::string(80, ' '));
        EXPECT_EQ(s.m.at(0x450), 0);  // cursor at row 3, column 0
        EXPECT_EQ(s.m.at(0x451), 3);
    }
}

TEST(Screen, RestorePutsBackWhatItFound) {
    ScreenMachine s(VGA_COLOUR);
    screen_state.ui_design = 0;
    apply_design_palette();
    // DAC components have 6 bits, so 3Fh is full intensity.
    EXPECT_EQ(s.m.video.dac[0x14][0], 0x3F);
    EXPECT_EQ(s.m.video.dac[0x14][1], 0x21);
    EXPECT_EQ(s.m.video.dac[0x14][2], 0x08);
    screen_state.ui_design = 1;  // mapped attributes would be 17h: the restore must not use them
    draw_page_frame();
    hide_cursor();
    EXPECT_TRUE(s.m.video.cursor_hidden);
    // Leaving design 0 already brings back the saved colour. Design 0 is then applied again so
    // that screen_restore has a changed DAC entry to undo.
    apply_design_palette();
    EXPECT_EQ(s.m.video.dac[0x14][0], 0x2A);
    screen_state.ui_design = 0;
    apply_design_palette();

    screen_restore();
    for (int r = 0; r < 25; r++)
        for (int c = 0; c < 80; c++) {
            ASSERT_EQ(ch_at(s.m, r, c), ' ');
            ASSERT_EQ(attr_at(s.m, r, c), 0x07);
        }
    EXPECT_EQ(s.m.at(0x450), 0);
    EXPECT_EQ(s.m.at(0x451), 0);
    // The cursor was hidden above, so these bytes show that the saved shape came back.
    EXPECT_EQ(s.m.at(0x461), 0x0D);
    EXPECT_EQ(s.m.at(0x460), 0x0E);
    EXPECT_EQ(s.m.video.dac[0x14][0], 0x2A);
    EXPECT_EQ(s.m.video.dac[0x14][1], 0x15);
    EXPECT_EQ(s.m.video.dac[0x14][2], 0x00);
}

// What an early end (a break) has to undo: only between init and restore.
TEST(Screen, InUseFromInitUntilRestore) {
    AttachedMachine a;
    screen_reset();
    EXPECT_FALSE(screen_in_use());
    screen_init();
    EXPECT_TRUE(screen_in_use());
    screen_restore();
    EXPECT_FALSE(screen_in_use());
    // A reset also ends the in-use state, without a restore in between.
    screen_init();
    screen_reset();
    EXPECT_FALSE(screen_in_use());
}

TEST(Screen, ShowCursorUsesTheSavedShape) {
    ScreenMachine s(VGA_COLOUR);
    screen_state.saved_cursor_start = 0x26;  // bit 5 would hide it: show_cursor keeps only bits 0-4
    // Hiding first makes sure the visible cursor checked below is the work of show_cursor. The
    // start line becomes 26h & 1Fh = 06h.
    hide_cursor();
    show_cursor();
    EXPECT_EQ(s.m.at(0x461), 0x06);
    EXPECT_EQ(s.m.at(0x460), 0x0E);
    EXPECT_FALSE(s.m.video.cursor_hidden);
}

TEST(Screen, ReadKeyGivesOneBytePerCall) {
    ScreenMachine s(VGA_COLOUR);
    // The explicit length 3 is needed because the string begins with a zero byte and would
    // otherwise be empty. An extended key arrives as 00h followed by its scan code, so a caller
    // that reads 00h must call read_key again.
    s.con.push_keys(std::string("\x00\x3C" "x", 3));
    EXPECT_EQ(read_key(), 0x00);
    EXPECT_EQ(read_key(), 0x3C);
    EXPECT_EQ(read_key(), 'x');
}
