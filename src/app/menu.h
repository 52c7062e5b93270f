// The main menu and its help overlay.
#pragma once
#include <cstdint>

extern uint16_t menu_selection;  // highlighted entry 0..9, kept between calls

// The selection as the program starts with it.
void menu_reset(void);
uint16_t run_main_menu(void);
void draw_main_menu(void);
