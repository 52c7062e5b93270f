/*
 * Draws the main menu and turns key presses into a choice for the caller. run_main_menu redraws
 * the whole screen, waits for one key, and then either changes the selection or the design and
 * goes round again, or returns 1 to 9 for an entry and 0 to end. The selection outlives each call,
 * so the bar is where it was when the menu comes back, until menu_reset moves it to the top.
 */
#include "app/menu.h"

#include "platform/pcdata.h"
#include "ui/screen.h"
#include "version/version.h"

// Zero-based row, 0 to 9, not the digit shown: row 0 is entry 1 and row 9 is entry 0.
uint16_t menu_selection = 0;

void menu_reset(void) { menu_selection = 0; }

// The order is fixed: row i must carry digit i + 1, and the last row 0, because Enter computes its
// result from the row. Umlauts are single bytes of the DOS code page, not UTF-8.
static const char* const MENU_ENTRIES[10] = {
    "1  System / BIOS / DMI",  "2  Prozessor / FPU",      "3  Arbeitsspeicher",
    "4  PCI / Bus",            "5  ISA / Plug and Play",  "6  Anschl\x81sse / Legacy",
    "7  Micro Channel / MCA",  "8  Diagnose",             "9  TXT-Bericht speichern",
    "0  Beenden",
};

void draw_main_menu(void) {
    uint8_t bar = bar_attribute();
    uint8_t highlight = highlight_attribute();

    apply_design_palette();
    clear_screen();

    put_char_attr(0, 0, ' ', bar, PC_TEXT_COLS);
    put_string(0, 1, "Orvendal Labs  /  ORVSCAN", bar);
    put_string(0, 47, ORVSCAN_VERSION " " ORVSCAN_EDITION "  |  DOS", bar);
    put_string(1, 1, "Hardware-Analyse  /  Hardwareeinstellungen bleiben unver\x84ndert", ATTR_NORMAL);

    put_char_attr(3, 0, 0xC4, ATTR_FRAME, PC_TEXT_COLS);
    put_string(3, 3, " HAUPTMEN\x9A ", highlight);
    for (uint8_t row = 4; row <= 21; row++) {
        put_char_attr(row, 0, 0xB3, ATTR_FRAME, 1);
        put_char_attr(row, 79, 0xB3, ATTR_FRAME, 1);
    }

    for (uint16_t i = 0; i < 10; i++) {
        uint8_t a = i == menu_selection ? bar : ATTR_NORMAL;
        // The bar is painted first, over columns 3 to 40, so that it keeps its full width behind
        // shorter texts and stays clear of the right-hand column at 44.
        put_char_attr((uint8_t)(5 + i), 3, ' ', a, 38);
        put_string((uint8_t)(5 + i), 4, MENU_ENTRIES[i], a);
    }

    put_string(6, 44, "ORVENDAL HARDWARE PROBE", highlight);
    put_string(8, 44, "CPU  RAM  BIOS  DMI", ATTR_NORMAL);
    put_string(9, 44, "PCI  ISA  PnP  MCA", ATTR_NORMAL);
    put_string(12, 44, "Basis: DOS Release " ORVSCAN_VERSION, ATTR_NORMAL);
    put_string(14, 44, "Hardwareanalyse: NUR LESEN", ATTR_NORMAL);
    put_string(16, 44, "Bericht: Speicherort mit F9", ATTR_NORMAL);
    put_string(18, 44, design_name(), ATTR_NORMAL);

    put_string(19, 3, "Ziffern starten die gew\x84hlte Funktion direkt.", ATTR_NORMAL);
    put_char_attr(22, 0, 0xC4, ATTR_FRAME, PC_TEXT_COLS);
    put_string(23, 1, "F1 Hilfe   F2 Design   F9 Bericht   F10 Ende", highlight);
    // The literal is split after \x99 because a hex escape takes in every hex digit that follows,
    // and the f's would be read as part of it.
    put_string(24, 1, "Auf/Ab Auswahl  |  Enter \x99" "ffnen  |  Esc Ende", ATTR_NORMAL);

    hide_cursor();
}

// Written over the menu, on rows cleared inside the frame first so that no
// end of the design name or the digit hint stays beside it; the menu is
// drawn afresh afterwards.
static void show_help_overlay(void) {
    for (uint8_t row = 18; row <= 20; row++) put_char_attr(row, 1, ' ', ATTR_NORMAL, 78);
    put_string(18, 3, "1-8 Anzeigen | 9 Bericht schreiben | 0 Beenden", highlight_attribute());
    put_string(19, 3, "Zeichensatz: \x84 \x94 \x81 \x8E \x99 \x9A \xE1", ATTR_NORMAL);
    put_string(20, 3, "Weiter mit beliebiger Taste", ATTR_NORMAL);
    // This key only closes the help; a digit pressed here starts nothing.
    read_whole_key();
}

uint16_t run_main_menu(void) {
    for (;;) {
        draw_main_menu();
        const uint16_t k = read_whole_key();
        if (k & KEY_EXTENDED) {
            switch ((uint8_t)k) {
                // Adding 9 steps back by one modulo 10 without going below zero: 0 becomes 9, and
                // 5 becomes 14 % 10 = 4.
                case KEY_SCAN_UP: menu_selection = (uint16_t)((menu_selection + 9) % 10); break;
                case KEY_SCAN_DOWN: menu_selection = (uint16_t)((menu_selection + 1) % 10); break;
                case KEY_SCAN_HOME: menu_selection = 0; break;
                case KEY_SCAN_END: menu_selection = 9; break;
                case KEY_SCAN_F2: screen_next_design(); break;
                case KEY_SCAN_F9: return 9;
                case KEY_SCAN_F10: return 0;
                case KEY_SCAN_F1: show_help_overlay(); break;
                default: break;
            }
            continue;
        }
        if (k == 0x1B) return 0;
        // Row 0 returns 1 and row 8 returns 9, while row 9 returns 0, the same values the digit
        // keys give.
        if (k == 0x0D) return menu_selection == 9 ? 0 : (uint16_t)(menu_selection + 1);
        if (k >= '0' && k <= '9') return (uint16_t)(k - '0');
    }
}
