// Paged section output: placing characters, the more prompt, Esc, the end
// of a page, and standard output when no page is open.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "ui/page.h"
#include "ui/screen.h"
#include "support/screen_cells.h"

using testing_support::AttachedMachine;
using ui_test::attr_at;
using ui_test::padded;
using ui_test::row_text;

namespace {

const std::string MORE = padded(" Leertaste / Enter: Weiter   Esc: Hauptmen\x81", 80);
const std::string ANY_KEY = padded(" Beliebige Taste: Hauptmen\x81", 80);

struct PageMachine : AttachedMachine {
    PageMachine() {
        emu::reset_video(m, 0x03);
        screen_reset();
        page_reset();
        screen_init();
    }
    std::string content(int line) { return row_text(m, line + 3); }
};

std::string lines(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "Zeile " + std::to_string(i) + "\n";
    return s;
}

}  // namespace

TEST(Page, NoPageOpenWritesToStandardOutput) {
    PageMachine p;
    put_string(5, 0, "screen", 0x07);
    EXPECT_EQ(page_printf("\nUng\x81ltige Auswahl.\n"), 20);
    EXPECT_EQ(p.out(), "\nUng\x81ltige Auswahl.\n");
    EXPECT_EQ(row_text(p.m, 5, 0, 6), "screen");
    page_putc('\t');  // unchanged, tabs included
    EXPECT_EQ(p.out().back(), '\t');
    page_end();  // no page: nothing at all
    EXPECT_EQ(p.con.key_waits(), 0);
    EXPECT_EQ(row_text(p.m, 5, 0, 6), "screen");
}

TEST(Page, FormatBufferLimits) {
    PageMachine p;
    // Called through a pointer: the compilers' format checks refuse a null format.
    int16_t (*const printf_fn)(const char*, ...) = page_printf;
    EXPECT_EQ(printf_fn(nullptr), -1);
    EXPECT_EQ(p.out(), "");
    std::string big(3000, 'x');
    EXPECT_EQ(page_printf("%s", big.c_str()), 2047);
    EXPECT_EQ(p.out(), std::string(2047, 'x'));
}

TEST(Page, CharactersGoToTheContentArea) {
    PageMachine p;
    page_begin();
    EXPECT_EQ(page_printf("A%dB\n", 7), 4);
    page_putc(0x01);  // control bytes are drawn as their glyph
    page_putc(0x84);
    EXPECT_EQ(p.content(0), padded("A7B", 80));
    EXPECT_EQ(row_text(p.m, 4, 0, 2), "\x01\x84");
    EXPECT_EQ(attr_at(p.m, 3, 0), 0x07);
    EXPECT_EQ(p.out(), "");
}

TEST(Page, TabsCarriageReturnAndWrap) {
    PageMachine p;
    page_begin();
    page_printf("\tX");
    EXPECT_EQ(p.content(0), padded("        X", 80));
    page_printf("\nabcde\tY");
    EXPECT_EQ(p.content(1), padded("abcde   Y", 80));
    page_printf("\nabc\rX");
    EXPECT_EQ(p.content(2), padded("Xbc", 80));
    EXPECT_EQ(page_state.page_row, 2);
    EXPECT_EQ(page_state.page_col, 1);

    // Exactly 80 characters and a line feed take two content lines.
    page_printf("\n%s\nnext", std::string(80, 'w').c_str());
    EXPECT_EQ(p.content(3), std::string(80, 'w'));
    EXPECT_EQ(p.content(4), std::string(80, ' '));
    EXPECT_EQ(p.content(5), padded("next", 80));
}

TEST(Page, NineteenLinesThenSpaceLeavesAnEmptyPage) {
    PageMachine p;
    p.con.push_keys(" ");
    page_begin();
    page_printf("%s", lines(18).c_str());
    EXPECT_EQ(p.con.key_waits(), 0);
    page_printf("letzte\n");
    EXPECT_EQ(p.con.key_waits(), 1);  // the prompt came after the 19th line
    EXPECT_EQ(p.content(0), std::string(80, ' '));
    EXPECT_EQ(row_text(p.m, 23), std::string(80, ' '));
    EXPECT_EQ(page_state.page_has_output, 0);
    EXPECT_EQ(page_state.page_row, 0);
    page_end();  // nothing new on the page: no wait
    EXPECT_EQ(p.con.key_waits(), 1);
    EXPECT_EQ(page_state.page_active, 0);
}

TEST(Page, MorePromptKeys) {
    // What the prompt shows, and which keys continue; others are ignored.
    PageMachine p;
    p.con.push_keys(std::string("a\x00\x1B\xE0\x50\n", 6));
    page_begin();
    try {
        page_printf("%s", lines(19).c_str());
    } catch (const frontend::KeysExhausted&) {
        FAIL() << "the prompt did not continue";
    }
    EXPECT_EQ(p.con.key_waits(), 4);  // 'a', extended 00h 1Bh (not Esc), extended Down, line feed
    EXPECT_EQ(page_state.page_aborted, 0);

    PageMachine q;
    q.con.push_keys("\r");
    page_begin();
    page_printf("%s", lines(19).c_str());
    EXPECT_EQ(page_state.page_row, 0);

    PageMachine r;
    page_begin();
    EXPECT_THROW(page_printf("%s", lines(19).c_str()), frontend::KeysExhausted);
    EXPECT_EQ(row_text(r.m, 23), MORE);
    EXPECT_EQ(attr_at(r.m, 23, 1), 0x06);
}

TEST(Page, EscAtThePromptDropsTheRest) {
    PageMachine p;
    p.con.push_keys("\x1B");
    page_begin();
    page_printf("%s", lines(19).c_str());
    EXPECT_EQ(page_state.page_aborted, 1);
    page_printf("verloren\n");
    EXPECT_EQ(p.content(18), padded("Zeile 18", 80));  // the full page stays with its prompt
    EXPECT_EQ(row_text(p.m, 23), MORE);
    EXPECT_EQ(p.out(), "");
    page_end();  // aborted: back to the menu without another key
    EXPECT_EQ(p.con.key_waits(), 1);
    EXPECT_EQ(page_state.page_active, 0);
    EXPECT_EQ(page_state.page_aborted, 0);
}

TEST(Page, EndHoldsTheLastPage) {
    PageMachine p;
    page_begin();
    page_printf("Inhalt");
    try {
        page_end();
        FAIL() << "page_end did not wait";
    } catch (const frontend::KeysExhausted&) {
    }
    EXPECT_EQ(row_text(p.m, 23), ANY_KEY);
    EXPECT_EQ(attr_at(p.m, 23, 1), 0x06);
    EXPECT_GE(p.con.flushes(), 1);

    // An extended key is read whole; afterwards an empty frame is shown.
    PageMachine q;
    q.con.push_keys(std::string("\x00\x3B" "z", 3));
    page_begin();
    page_printf("Inhalt");
    page_end();
    EXPECT_EQ(q.con.key_waits(), 1);
    EXPECT_EQ(q.content(0), std::string(80, ' '));
    EXPECT_EQ(row_text(q.m, 23), std::string(80, ' '));
    EXPECT_EQ(row_text(q.m, 1, 1, 11), "HARDWARE-IN");
    EXPECT_EQ(page_state.page_active, 0);
    EXPECT_EQ(page_state.page_has_output, 0);
}

TEST(Page, MonochromeStatusLineHighlight) {
    AttachedMachine a;
    emu::reset_video(a.m, 0x07);
    screen_reset();
    screen_init();
    page_begin();
    draw_status_line(1);
    EXPECT_EQ(attr_at(a.m, 23, 1), 0x0F);
    EXPECT_EQ(attr_at(a.m, 23, 0), 0x07);
    page_reset();
}
