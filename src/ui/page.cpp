/*
 * Formats text and shows it page by page, or passes it to standard output while no page is open.
 * Output runs between page_begin and page_end; page_vprintf formats into one shared buffer and
 * hands each character to page_putc, which draws it and moves the position in page_state. A full
 * page stops at page_more_prompt, where Esc marks the page aborted, and from then on characters
 * are dropped until the page is closed or begun again.
 */
#include "ui/page.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/pcdata.h"
#include "platform/realmode.h"
#include "ui/screen.h"

PageState page_state = {0, 0, 0, 0, 0};

static char g_format_buffer[2048];

void page_reset(void) { std::memset(&page_state, 0, sizeof page_state); }

void page_begin(void) {
    draw_page_frame();
    page_state.page_active = 1;
    page_state.page_aborted = 0;
    page_state.page_row = 0;
    page_state.page_col = 0;
    page_state.page_has_output = 0;
}

int16_t page_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int16_t n = page_vprintf(format, ap);
    va_end(ap);
    return n;
}

int16_t page_vprintf(const char* format, va_list ap) {
    if (!format) return -1;
    int n = vsnprintf(g_format_buffer, sizeof g_format_buffer, format, ap);
    if (n < 0) return (int16_t)n;
    // vsnprintf returns the length the whole text would need. A text of 3000 characters is cut to
    // 2047 here, so that the loop stays inside the buffer.
    if (n > (int)sizeof g_format_buffer - 1) n = (int)sizeof g_format_buffer - 1;
    // Without a page the whole text goes out in one write; the bytes are the same.
    if (!page_state.page_active) {
        dos_stdout_write(g_format_buffer, (size_t)n);
        return (int16_t)n;
    }
    for (int i = 0; i < n; i++) page_putc((uint8_t)g_format_buffer[i]);
    return (int16_t)n;
}

void page_end(void) {
    if (!page_state.page_active) return;
    // After Esc, or with nothing on the current page, there is nothing left to read, so no key is
    // awaited.
    if (!page_state.page_aborted && page_state.page_has_output) {
        draw_status_line(1);
        dos_stdout_flush();
        read_whole_key();
    }
    page_reset();
    draw_page_frame();
}

void page_putc(uint8_t c) {
    if (page_state.page_active && page_state.page_aborted) return;
    if (!page_state.page_active) {
        char ch = (char)c;
        dos_stdout_write(&ch, 1);
        return;
    }
    if (c == 0x09) {
        // Fills up to the next multiple of 8: column 5 gets 3 spaces, column 8 gets 8.
        uint16_t spaces = (uint16_t)(8 - page_state.page_col % 8);
        for (uint16_t i = 0; i < spaces; i++) page_putc(' ');
        return;
    }
    if (c != 0x0A && c != 0x0D)
        put_char_attr((uint8_t)(page_state.page_row + PAGE_FIRST_ROW), (uint8_t)page_state.page_col, c, ATTR_NORMAL,
                      1);
    page_state.page_has_output = 1;
    if (c == 0x0D) {
        page_state.page_col = 0;
        return;
    }
    if (c == 0x0A) {
        page_state.page_col = 0;
        page_state.page_row++;
    } else if (++page_state.page_col >= PC_TEXT_COLS) {
        // An 80-character line wraps by itself, so a line feed after it leaves an empty row.
        page_state.page_col = 0;
        page_state.page_row++;
    }
    // Asks as soon as the last row is finished, even if no text follows.
    if (page_state.page_active && !page_state.page_aborted && page_state.page_row >= PAGE_LINES) page_more_prompt();
}

void page_more_prompt(void) {
    draw_status_line(0);
    dos_stdout_flush();
    for (;;) {
        const uint16_t k = read_whole_key();
        if (k == 0x1B) {
            page_state.page_aborted = 1;
            return;
        }
        if (k == 0x20 || k == 0x0D || k == 0x0A) {
            draw_page_frame();
            page_state.page_row = 0;
            page_state.page_col = 0;
            // Lets page_end skip its own prompt when the text ended exactly with the full page.
            page_state.page_has_output = 0;
            return;
        }
    }
}

void draw_status_line(uint16_t kind) {
    // Clears the row first, because the two texts differ in length.
    put_char_attr(23, 0, ' ', ATTR_NORMAL, PC_TEXT_COLS);
    put_string(23, 1, kind == 0 ? "Leertaste / Enter: Weiter   Esc: Hauptmen\x81" : "Beliebige Taste: Hauptmen\x81",
               highlight_attribute());
}
