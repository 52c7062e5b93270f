// Paged section output: every section writes its lines through page_printf.
// With no page open, the text goes to standard output instead.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Paging state, one instance for the program.
struct PageState {
    uint16_t page_active;
    uint16_t page_aborted;
    uint16_t page_row;        // content line 0..19
    uint16_t page_col;        // column 0..79
    uint16_t page_has_output;
};

extern PageState page_state;

constexpr uint16_t PAGE_LINES = 19;
constexpr uint8_t PAGE_FIRST_ROW = 3;

// Closes any page without drawing: the state as the program starts with it.
void page_reset(void);
void page_begin(void);
int16_t page_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int16_t page_vprintf(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));
void page_end(void);

// Used by page_printf; open to tests and to callers with single characters.
void page_putc(uint8_t c);
void page_more_prompt(void);
void draw_status_line(uint16_t kind);  // 0: more prompt, 1: any key back to the menu
