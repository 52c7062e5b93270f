// The text screen: display detection, colour designs, character output
// through the video BIOS, the page frame and key input.
#pragma once
#include <cstdint>

#include "platform/keys.h"

// Screen state, one instance for the program.
struct ScreenState {
    uint8_t video_page;
    uint16_t is_mono;
    uint16_t has_vga;
    uint16_t ui_design;
    uint16_t design_mapping_on;
    uint8_t saved_cursor_start;
    uint8_t saved_cursor_end;
    uint16_t palette6_dac_index;
    uint8_t saved_dac_red;
    uint8_t saved_dac_green;
    uint8_t saved_dac_blue;
};

extern ScreenState screen_state;

// Attributes the callers pass before the design mapping.
constexpr uint8_t ATTR_NORMAL = 0x07;
constexpr uint8_t ATTR_FRAME = 0x08;

// An extended key as read_whole_key gives it: this bit over its scan code
// (KEY_SCAN_... of platform/keys.h).
constexpr uint16_t KEY_EXTENDED = 0x100;

// Puts the state back as it is when the program starts.
void screen_reset(void);
// The design switch of the main menu: the next of the three colour designs;
// a monochrome display keeps its own.
void screen_next_design(void);

void screen_init(void);
void screen_restore(void);
// Whether screen_init has changed the screen and screen_restore has not yet
// put it back: what an early end (a break) has to undo.
bool screen_in_use(void);
uint8_t map_attribute(uint8_t attr);
uint8_t bar_attribute(void);        // 70h on a monochrome display, else 60h
uint8_t highlight_attribute(void);  // 0Fh on a monochrome display, else 06h
const char* design_name(void);
void set_cursor(uint8_t row, uint8_t col);
void put_char_attr(uint8_t row, uint8_t col, uint8_t ch, uint8_t attr, uint16_t count);
void put_string(uint8_t row, uint8_t col, const char* text, uint8_t attr);
void clear_screen(void);
void draw_page_frame(void);
void apply_design_palette(void);
void hide_cursor(void);
void show_cursor(void);
uint16_t read_key(void);
// One whole keystroke: a character, or KEY_EXTENDED with the scan code of an
// extended key (both of its bytes read).
uint16_t read_whole_key(void);
