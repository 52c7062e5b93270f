// The printf core of the DOS runtime. It compiles for the host too, so its
// output can be held against the C library's on the formats the program uses.
#pragma once
#include <stdarg.h>
#include <stddef.h>

// Where formatted text goes: n bytes at s; ctx is the caller's.
typedef void (*RtSink)(void* ctx, const char* s, size_t n);

// Formats as printf does: flags - + space # 0, width and precision (also
// *), the sizes hh h l z, the conversions d i u o x X c s p %. Returns the
// length of the whole text.
int rt_format(RtSink sink, void* ctx, const char* format, va_list ap);

// vsnprintf on rt_format.
extern "C" int rt_vsnprintf(char* s, size_t n, const char* format, va_list ap);
