// Paged section output: every section writes its lines through page_printf.
#pragma once
#include <cstdint>

void page_begin(void);
int16_t page_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void page_end(void);
