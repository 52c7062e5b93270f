#include "ui/page.h"

#include <cstdarg>
#include <cstdio>

#include "platform/realmode.h"

// Provisional: no paging yet, every line goes to standard output.
void page_begin(void) {}
void page_end(void) {}

int16_t page_printf(const char* format, ...) {
    if (!format) return -1;
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return (int16_t)n;
    if (n > 2047) n = 2047;
    dos_stdout_write(buf, (size_t)n);
    return (int16_t)n;
}
