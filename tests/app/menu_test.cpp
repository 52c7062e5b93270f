// The main menu: every cell of its screen, every key of its table, the help
// overlay and the design switch.
#include <gtest/gtest.h>

#include <string>

#include "app/menu.h"
#include "support/harness.h"
#include "ui/page.h"
#include "ui/screen.h"
#include "support/screen_cells.h"

using testing_support::AttachedMachine;
using ui_test::attr_at;
using ui_test::row_text;

namespace {

// The video mode and the VGA flag are set before the screen code starts, since the first design
// depends on them: colour with VGA begins in Orvendal Dark, colour without it in Schwarz-Weiss,
// mode 07h in Monochrom. The flag is set after reset_video, so what that call leaves there does
// not count.
struct MenuMachine : AttachedMachine {
    explicit MenuMachine(uint8_t mode = 0x03, bool vga = true) {
        emu::reset_video(m, mode);
        m.video.vga = vga;
        screen_reset();
        screen_init();
        menu_reset();
    }
};

// A row of blanks with texts placed at their columns.
std::string row(std::initializer_list<std::pair<int, std::string>> parts, char fill = ' ') {
    std::string r(80, fill);
    // Replacing as many characters as the text has keeps the row at 80. A text running past column
    // 79 would lengthen the row and make the comparison fail.
    for (const auto& p : parts) r.replace((size_t)p.first, p.second.size(), p.second);
    return r;
}

std::string frame_row(std::initializer_list<std::pair<int, std::string>> parts) {
    std::string r = row(parts);
    // The bars go in last, so a text placed at column 0 or 79 cannot hide them.
    r[0] = r[79] = '\xB3';
    return r;
}

}  // namespace

TEST(MainMenu, WholeScreen) {
    MenuMachine a;
    // The selection counts from 0, so 2 is "3  Arbeitsspeicher", drawn in row 5 + 2 = 7.
    menu_selection = 2;
    draw_main_menu();
    const std::string entries[10] = {
        "1  System / BIOS / DMI", "2  Prozessor / FPU",     "3  Arbeitsspeicher",
        "4  PCI / Bus",           "5  ISA / Plug and Play", "6  Anschl\x81sse / Legacy",
        "7  Micro Channel / MCA", "8  Diagnose",            "9  TXT-Bericht speichern",
        "0  Beenden"};
    std::string expected[25];
    expected[0] = row({{1, "Orvendal Labs  /  ORVSCAN"}, {47, "1.1 DE  |  DOS"}});
    expected[1] = row({{1, "Hardware-Analyse  /  Hardwareeinstellungen bleiben unver\x84ndert"}});
    expected[2] = row({});
    expected[3] = row({{3, " HAUPTMEN\x9A "}}, '\xC4');
    // Lays down the empty frame first; the entries then replace rows 5 to 14 whole.
    for (int r = 4; r <= 21; r++) expected[r] = frame_row({});
    for (int i = 0; i < 10; i++) expected[5 + i] = frame_row({{4, entries[i]}});
    const std::pair<int, std::string> right[] = {{6, "ORVENDAL HARDWARE PROBE"},  {8, "CPU  RAM  BIOS  DMI"},
                                                 {9, "PCI  ISA  PnP  MCA"},       {12, "Basis: DOS Release 1.1"},
                                                 {14, "Hardwareanalyse: NUR LESEN"}, {16, "Bericht: Speicherort mit F9"},
                                                 {18, "Design: Orvendal Dark"}};
    // Written into the finished rows, because a new frame_row would wipe the entry on the left:
    // row 6 holds entry 2 at column 4 and the heading at column 44.
    for (const auto& p : right) expected[p.first].replace(44, p.second.size(), p.second);
    expected[19] = frame_row({{3, "Ziffern starten die gew\x84hlte Funktion direkt."}});
    expected[22] = std::string(80, '\xC4');
    expected[23] = row({{1, "F1 Hilfe   F2 Design   F9 Bericht   F10 Ende"}});
    // The literal is split after \x99 because a hex escape takes in each hex digit that follows,
    // and the two letters f would count as digits.
    expected[24] = row({{1, "Auf/Ab Auswahl  |  Enter \x99" "ffnen  |  Esc Ende"}});
    for (int r = 0; r < 25; r++) EXPECT_EQ(row_text(a.m, r), expected[r]) << "row " << r;

    // Attributes in design 0: bars 60h, highlights 06h, frame 08h, text 07h.
    for (int c = 0; c < 80; c++) ASSERT_EQ(attr_at(a.m, 0, c), 0x60) << c;
    EXPECT_EQ(attr_at(a.m, 1, 1), 0x07);
    EXPECT_EQ(attr_at(a.m, 3, 2), 0x08);
    // The title with its two blanks is 11 characters long, columns 3 to 13; columns 2 and 14
    // around it keep the frame attribute.
    for (int c = 3; c <= 13; c++) EXPECT_EQ(attr_at(a.m, 3, c), 0x06) << c;
    EXPECT_EQ(attr_at(a.m, 3, 14), 0x08);
    EXPECT_EQ(attr_at(a.m, 10, 0), 0x08);
    EXPECT_EQ(attr_at(a.m, 10, 79), 0x08);
    // The selection bar has a fixed span of columns 3 to 40, wider than the entry's text; columns
    // 2 and 41 are checked below as its outer edges.
    for (int c = 3; c <= 40; c++) EXPECT_EQ(attr_at(a.m, 7, c), 0x60) << c;  // entry 2 selected
    EXPECT_EQ(attr_at(a.m, 7, 41), 0x07);
    EXPECT_EQ(attr_at(a.m, 7, 2), 0x07);
    EXPECT_EQ(attr_at(a.m, 6, 3), 0x07);
    EXPECT_EQ(attr_at(a.m, 6, 44), 0x06);
    EXPECT_EQ(attr_at(a.m, 18, 44), 0x07);
    EXPECT_EQ(attr_at(a.m, 22, 5), 0x08);
    EXPECT_EQ(attr_at(a.m, 23, 1), 0x06);
    EXPECT_EQ(attr_at(a.m, 24, 1), 0x07);
    EXPECT_TRUE(a.m.video.cursor_hidden);
    // Design 0 turns the brown of palette register 6 into orange.
    EXPECT_EQ(a.m.video.dac[0x14][0], 0x3F);
    // A DAC component runs from 0 to 3Fh, so red is full, green 33 of 63 and blue 8 of 63.
    EXPECT_EQ(a.m.video.dac[0x14][1], 0x21);
    EXPECT_EQ(a.m.video.dac[0x14][2], 0x08);
}

// Each case gets a new machine, a starting highlight and a key queue, then checks both the
// returned digit and where the highlight ends up.
TEST(MainMenu, KeyTable) {
    struct Case {
        uint16_t start;
        // Extended keys begin with a 0 byte, which would end a plain C string, so those strings
        // are built with an explicit length.
        std::string keys;
        // The result is the digit of the entry, the selection its index from 0: index 3 gives 4,
        // and index 9 gives 0.
        uint16_t result, selection;
    } cases[] = {
        {0, std::string("\x00\x48\r", 3), 0, 9},   // Up wraps to "0  Beenden", Enter there ends
        {9, std::string("\x00\x50\r", 3), 1, 0},   // Down wraps to the top
        {5, std::string("\x00\x47\r", 3), 1, 0},   // Home
        {2, std::string("\x00\x4F\r", 3), 0, 9},   // End
        {8, "\r", 9, 8},                           // Enter on "9  TXT-Bericht speichern"
        {3, "\r", 4, 3},
        {3, "5", 5, 3},                            // digits return at once, the highlight stays
        {7, "0", 0, 7},
        {4, std::string("\x00\x43", 2), 9, 4},     // F9
        {4, std::string("\x00\x44", 2), 0, 4},     // F10
        {4, "\x1B", 0, 4},                         // Esc
        {4, std::string("x \x00\x4B\x00\x4D\x00\x53\x00\x3D\b\r", 13), 5, 4},  // ignored keys
        {1, std::string("\xE0\x50\xE0\x50\r", 5), 4, 3},  // E0h-prefixed cursor keys
        {0, std::string("\x00\x3B" "9" "\r", 4), 1, 0},   // F1: the key after the help is swallowed
    };
    for (const Case& c : cases) {
        MenuMachine a;
        // Set after the machine is built, because its constructor calls menu_reset.
        menu_selection = c.start;
        a.con.push_keys(c.keys);
        EXPECT_EQ(run_main_menu(), c.result) << "keys of case starting at " << c.start;
        EXPECT_EQ(menu_selection, c.selection) << "keys of case starting at " << c.start;
        // A leftover Enter or digit would make this second run return instead of throwing.
        EXPECT_THROW(run_main_menu(), frontend::KeysExhausted);  // every key was used
    }
}

// With only F1 queued, the run ends while the help waits for its closing key, so the overlay is
// still on the screen to be checked.
TEST(MainMenu, HelpOverlay) {
    MenuMachine a;
    a.con.push_keys(std::string("\x00\x3B", 2));
    EXPECT_THROW(run_main_menu(), frontend::KeysExhausted);
    // One box: the three rows hold the help alone inside the frame, with
    // nothing left of the design name or the digit hint; the rest of the menu stays.
    EXPECT_EQ(row_text(a.m, 18), frame_row({{3, "1-8 Anzeigen | 9 Bericht schreiben | 0 Beenden"}}));
    EXPECT_EQ(row_text(a.m, 19), frame_row({{3, "Zeichensatz: \x84 \x94 \x81 \x8E \x99 \x9A \xE1"}}));
    EXPECT_EQ(row_text(a.m, 20), frame_row({{3, "Weiter mit beliebiger Taste"}}));
    // The highlight covers just the 46 characters of the first help line, columns 3 to 48; column
    // 49 is already normal.
    for (int c = 3; c < 49; c++) EXPECT_EQ(attr_at(a.m, 18, c), 0x06) << c;
    for (int c : {1, 2, 49, 60, 78}) EXPECT_EQ(attr_at(a.m, 18, c), 0x07) << c;
    EXPECT_EQ(attr_at(a.m, 19, 3), 0x07);
    EXPECT_EQ(attr_at(a.m, 19, 60), 0x07);
    EXPECT_EQ(attr_at(a.m, 20, 3), 0x07);
    EXPECT_EQ(attr_at(a.m, 18, 0), 0x08);
    EXPECT_EQ(attr_at(a.m, 20, 79), 0x08);
    EXPECT_EQ(row_text(a.m, 5, 4, 22), "1  System / BIOS / DMI");
    EXPECT_EQ(row_text(a.m, 16, 44, 27), "Bericht: Speicherort mit F9");

    // An extended key closes it (both bytes read), then the menu is drawn afresh.
    MenuMachine b;
    // 50h is the scan code of Down. The selection staying 0 shows that the key only closes the
    // help and does not also move the highlight to 1.
    b.con.push_keys(std::string("\x00\x3B\x00\x50", 4));
    EXPECT_THROW(run_main_menu(), frontend::KeysExhausted);
    EXPECT_EQ(menu_selection, 0);
    // The 40 columns end at 42, short of the design name that returns at column 44.
    EXPECT_EQ(row_text(b.m, 18, 3, 40), std::string(40, ' '));
    EXPECT_EQ(row_text(b.m, 20, 3, 10), std::string(10, ' '));
}

TEST(MainMenu, DesignSwitch) {
    struct Case {
        uint8_t mode;
        bool vga;
        // Three presses lead back to the first design; from Schwarz-Weiss, one press wraps to
        // Orvendal Dark. In mode 07h the presses change nothing.
        int f2;
        const char* name;
        // The attributes as they reach the screen, after the design mapping: normal text, 07h in
        // Orvendal Dark, becomes 17h in Standard DOS.
        uint8_t bar, normal, frame, highlight;
        bool orange;  // DAC register 14h holds the orange of design 0
    } cases[] = {
        {0x03, true, 0, "Design: Orvendal Dark", 0x60, 0x07, 0x08, 0x06, true},
        {0x03, true, 1, "Design: Standard DOS", 0x70, 0x17, 0x17, 0x1F, false},
        {0x03, true, 2, "Design: Schwarz-Weiss", 0x70, 0x07, 0x07, 0x0F, false},
        {0x03, true, 3, "Design: Orvendal Dark", 0x60, 0x07, 0x08, 0x06, true},
        {0x03, false, 0, "Design: Schwarz-Weiss", 0x70, 0x07, 0x07, 0x0F, false},
        {0x03, false, 1, "Design: Orvendal Dark", 0x60, 0x07, 0x08, 0x06, false},
        {0x07, true, 0, "Design: Monochrom (MDA)", 0x70, 0x07, 0x07, 0x0F, false},
        {0x07, true, 2, "Design: Monochrom (MDA)", 0x70, 0x07, 0x07, 0x0F, false},
    };
    for (const Case& c : cases) {
        MenuMachine a(c.mode, c.vga);
        // Switched on before the menu runs, so that the palette check at the end has its calls to
        // look at.
        a.m.log_calls = true;
        std::string keys;
        for (int i = 0; i < c.f2; i++) keys += std::string("\x00\x3C", 2);
        a.con.push_keys(keys);
        // Running out of keys is the way out here, since F2 does not end the menu; the screen then
        // shows the last design chosen.
        EXPECT_THROW(run_main_menu(), frontend::KeysExhausted);
        std::string name = c.name;
        // Several cases share a design name, so the trace adds the number of presses and the mode.
        SCOPED_TRACE(name + " after " + std::to_string(c.f2) + " F2, mode " + std::to_string(c.mode));
        EXPECT_EQ(row_text(a.m, 18, 44, (int)name.size()), name);
        EXPECT_EQ(attr_at(a.m, 0, 0), c.bar);
        // Row 5 is the selected first entry and has the bar; row 6 is an unselected one in normal
        // text.
        EXPECT_EQ(attr_at(a.m, 5, 3), c.bar);
        EXPECT_EQ(attr_at(a.m, 6, 3), c.normal);
        EXPECT_EQ(attr_at(a.m, 12, 0), c.frame);
        EXPECT_EQ(attr_at(a.m, 23, 1), c.highlight);
        // All three components must match, so a case that expects no orange passes with whatever
        // other colour the register holds.
        bool orange = a.m.video.dac[0x14][0] == 0x3F && a.m.video.dac[0x14][1] == 0x21 &&
                      a.m.video.dac[0x14][2] == 0x08;
        EXPECT_EQ(orange, c.orange);
        // Both conditions are needed: the mode 07h cases have the VGA flag set and still must make
        // no palette call.
        if (!c.vga || c.mode == 0x07) {
            // The mask keeps AH and drops AL, so each subfunction of INT 10h function 10h counts,
            // not just one.
            for (const emu::CallRecord& r : a.m.log)
                EXPECT_FALSE(r.kind == emu::CallRecord::INT && r.vector == 0x10 && (r.in.eax & 0xFF00) == 0x1000)
                    << "palette call on a display that has none";
        }
    }
}
