/*
 * Draws characters through the video BIOS, reads keys through DOS and manages three colour
 * designs. screen_init must come first: it records the video page, cursor shape, display kind and,
 * on a colour VGA, the colour behind attribute 6, and the other functions rely on these values.
 * Text and fills end in put_char_attr, which passes the attribute through map_attribute, so
 * callers use one set of attributes for all designs. screen_restore puts the saved colour and
 * cursor back at the end.
 */
#include "ui/screen.h"

#include <cstring>

#include "platform/pcdata.h"
#include "platform/realmode.h"
#include "version/version.h"

ScreenState screen_state = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};

// Between screen_init and the end of screen_restore.
static bool g_screen_in_use;

void screen_reset(void) {
    std::memset(&screen_state, 0, sizeof screen_state);
    // Mapping must be switched on again after the clearing, as 0 would send attributes to the
    // screen unmapped.
    screen_state.design_mapping_on = 1;
    g_screen_in_use = false;
}

bool screen_in_use(void) { return g_screen_in_use; }

void screen_next_design(void) {
    // Steps 0, 1, 2 and back to 0. Only the number changes here; the palette follows with
    // apply_design_palette, and text already on the screen keeps its attributes until it is
    // redrawn.
    if (!screen_state.is_mono) screen_state.ui_design = (uint16_t)((screen_state.ui_design + 1) % 3);
}

// The video BIOS (INT 10h) and DOS (INT 21h) functions the screen uses, by AX.
static const uint8_t INT_VIDEO = 0x10;
static const uint8_t INT_DOS = 0x21;
static const uint16_t VIDEO_SET_CURSOR_SHAPE = 0x0100;     // CH, CL: first and last scan line
static const uint16_t VIDEO_SET_CURSOR = 0x0200;           // BH page, DH row, DL column
static const uint16_t VIDEO_GET_CURSOR = 0x0300;           // BH page; CH, CL: the shape
static const uint16_t VIDEO_WRITE_CHAR_ATTR = 0x0900;      // AL char, BL attribute, CX count, at the cursor
static const uint16_t VIDEO_GET_MODE = 0x0F00;             // AL mode, BH active page
static const uint16_t VIDEO_GET_PALETTE_REGISTER = 0x1007; // BL register; BH its DAC index
static const uint16_t VIDEO_SET_DAC_REGISTER = 0x1010;     // BX index; DH red, CH green, CL blue
static const uint16_t VIDEO_GET_DAC_REGISTER = 0x1015;     // BX index; DH red, CH green, CL blue
static const uint16_t VIDEO_DISPLAY_COMBINATION = 0x1A00;  // AL = 1Ah when supported; BL the display
static const uint16_t DOS_READ_KEY = 0x0800;               // AL the character, without echo
static const uint8_t MODE_MONO_TEXT = 0x07;

// Clears the other registers so that no stray values reach the interrupt.
static Regs regs_ax(uint16_t ax) {
    Regs r;
    std::memset(&r, 0, sizeof r);
    r.eax = ax;
    return r;
}

void screen_init(void) {
    Regs r = regs_ax(VIDEO_GET_MODE);
    int86(INT_VIDEO, r);
    // Read first, because the cursor query below needs the page number in BH.
    screen_state.video_page = reg_hi(r.ebx);
    screen_state.is_mono = reg_lo(r.eax) == MODE_MONO_TEXT;

    r = regs_ax(VIDEO_GET_CURSOR);
    set_hi(r.ebx, screen_state.video_page);
    int86(INT_VIDEO, r);
    screen_state.saved_cursor_start = reg_hi(r.ecx);
    screen_state.saved_cursor_end = reg_lo(r.ecx);

    r = regs_ax(VIDEO_DISPLAY_COMBINATION);
    int86(INT_VIDEO, r);
    // 1Ah in AL confirms that the BIOS knows the call; 07h and 08h in BL are VGA with a monochrome
    // or a colour display.
    screen_state.has_vga = reg_lo(r.eax) == 0x1A && (reg_lo(r.ebx) == 0x07 || reg_lo(r.ebx) == 0x08);

    screen_state.ui_design = (!screen_state.is_mono && screen_state.has_vga) ? 0 : 2;
    screen_state.design_mapping_on = 1;

    if (screen_state.has_vga && !screen_state.is_mono) {
        r = regs_ax(VIDEO_GET_PALETTE_REGISTER);
        // Colour 6 reaches the DAC through a palette register, and its index there need not be 6,
        // so it is asked for. The DAC entry is saved before any design can change it.
        set_lo(r.ebx, 0x06);
        int86(INT_VIDEO, r);
        screen_state.palette6_dac_index = reg_hi(r.ebx);

        r = regs_ax(VIDEO_GET_DAC_REGISTER);
        set_x(r.ebx, screen_state.palette6_dac_index);
        int86(INT_VIDEO, r);
        screen_state.saved_dac_red = reg_hi(r.edx);
        screen_state.saved_dac_green = reg_hi(r.ecx);
        screen_state.saved_dac_blue = reg_lo(r.ecx);
    }
    g_screen_in_use = true;
}

// DAC values have 6 bits, so each colour runs from 0 to 3Fh.
static void set_palette6(uint8_t red, uint8_t green, uint8_t blue) {
    Regs r = regs_ax(VIDEO_SET_DAC_REGISTER);
    set_x(r.ebx, screen_state.palette6_dac_index);
    set_hi(r.edx, red);
    set_hi(r.ecx, green);
    set_lo(r.ecx, blue);
    int86(INT_VIDEO, r);
}

void screen_restore(void) {
    // Must come before clear_screen, so that the empty screen gets the plain attribute and not
    // that of the current design.
    screen_state.design_mapping_on = 0;
    // The same condition as for saving in screen_init; without a colour VGA the saved values were
    // never read.
    if (screen_state.has_vga && !screen_state.is_mono)
        set_palette6(screen_state.saved_dac_red, screen_state.saved_dac_green, screen_state.saved_dac_blue);
    clear_screen();
    set_cursor(0, 0);
    Regs r = regs_ax(VIDEO_SET_CURSOR_SHAPE);
    set_hi(r.ecx, screen_state.saved_cursor_start);
    set_lo(r.ecx, screen_state.saved_cursor_end);
    int86(INT_VIDEO, r);
    g_screen_in_use = false;
}

// Bars and highlights each keep a look of their own, and everything else becomes normal text. In
// design 1, 60h turns into 70h, 06h into 1Fh and a frame attribute into 17h. Design 0 leaves
// attributes alone on a colour screen and changes the palette instead.
uint8_t map_attribute(uint8_t attr) {
    if (!screen_state.design_mapping_on) return attr;
    bool bar = attr == 0x60 || attr == 0x70;
    bool highlight = attr == 0x06 || attr == 0x0F;
    if (screen_state.is_mono || screen_state.ui_design == 2) return bar ? 0x70 : highlight ? 0x0F : 0x07;
    if (screen_state.ui_design == 1) return bar ? 0x70 : highlight ? 0x1F : 0x17;
    return attr;
}

uint8_t bar_attribute(void) { return screen_state.is_mono ? 0x70 : 0x60; }
uint8_t highlight_attribute(void) { return screen_state.is_mono ? 0x0F : 0x06; }

const char* design_name(void) {
    if (screen_state.is_mono) return "Design: Monochrom (MDA)";
    switch (screen_state.ui_design) {
        case 0: return "Design: Orvendal Dark";
        case 1: return "Design: Standard DOS";
        default: return "Design: Schwarz-Weiss";
    }
}

void set_cursor(uint8_t row, uint8_t col) {
    Regs r = regs_ax(VIDEO_SET_CURSOR);
    set_hi(r.ebx, screen_state.video_page);
    set_hi(r.edx, row);
    set_lo(r.edx, col);
    int86(INT_VIDEO, r);
}

void put_char_attr(uint8_t row, uint8_t col, uint8_t ch, uint8_t attr, uint16_t count) {
    // The BIOS writes at the cursor and does not advance it, so the position is set for every
    // call. With `count` one call can fill a whole row.
    set_cursor(row, col);
    Regs r = regs_ax(VIDEO_WRITE_CHAR_ATTR);
    set_lo(r.eax, ch);
    set_hi(r.ebx, screen_state.video_page);
    set_lo(r.ebx, map_attribute(attr));
    set_x(r.ecx, count);
    int86(INT_VIDEO, r);
}

void put_string(uint8_t row, uint8_t col, const char* text, uint8_t attr) {
    // Text beyond the right edge is cut off, not wrapped.
    for (uint16_t c = col; *text && c < PC_TEXT_COLS; c++, text++) put_char_attr(row, (uint8_t)c, (uint8_t)*text, attr, 1);
}

void clear_screen(void) {
    for (uint8_t r = 0; r < PC_TEXT_ROWS; r++) put_char_attr(r, 0, ' ', ATTR_NORMAL, PC_TEXT_COLS);
}

void draw_page_frame(void) {
    uint8_t bar = bar_attribute();
    clear_screen();
    put_char_attr(0, 0, ' ', bar, PC_TEXT_COLS);
    put_string(0, 1, "Orvendal Labs / ORVSCAN " ORVSCAN_VERSION "  |  " ORVSCAN_EDITION, bar);
    put_string(1, 1, "HARDWARE-INFORMATIONEN / NUR LESEN", highlight_attribute());
    // The lines in rows 2 and 22 enclose rows 3 to 21, the 19 content lines of a page.
    put_char_attr(2, 0, 0xC4, ATTR_FRAME, PC_TEXT_COLS);
    put_char_attr(22, 0, 0xC4, ATTR_FRAME, PC_TEXT_COLS);
    set_cursor(3, 0);
}

void apply_design_palette(void) {
    if (!screen_state.has_vga || screen_state.is_mono) return;
    // Bars use colour 6 as background and highlights use it as text colour, so this single DAC
    // entry recolours both. The other designs get the saved colour back.
    if (screen_state.ui_design == 0)
        set_palette6(0x3F, 0x21, 0x08);
    else
        set_palette6(screen_state.saved_dac_red, screen_state.saved_dac_green, screen_state.saved_dac_blue);
}

void hide_cursor(void) {
    Regs r = regs_ax(VIDEO_SET_CURSOR_SHAPE);
    set_x(r.ecx, 0x2000);  // bit 5 of CH: no cursor
    int86(INT_VIDEO, r);
}

void show_cursor(void) {
    Regs r = regs_ax(VIDEO_SET_CURSOR_SHAPE);
    // Masks out the hide bit, so a cursor appears even if it was hidden at the start.
    // screen_restore uses the unmasked value to return to the exact earlier state.
    set_hi(r.ecx, screen_state.saved_cursor_start & 0x1F);
    set_lo(r.ecx, screen_state.saved_cursor_end);
    int86(INT_VIDEO, r);
}

uint16_t read_key(void) {
    Regs r = regs_ax(DOS_READ_KEY);
    int86(INT_DOS, r);
    return reg_lo(r.eax);
}

// DOS delivers special keys in two reads, F1 as 00h and then 3Bh. Taking both at once keeps the
// second half from being read as the next key.
uint16_t read_whole_key(void) {
    const uint16_t k = read_key();
    return is_extended_key_prefix(k) ? (uint16_t)(KEY_EXTENDED | read_key()) : k;
}
