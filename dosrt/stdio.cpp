// The C library's stdio names of the DOS build, on the runtime's streams and
// formatter.
#include <cstdio>

#include "file.h"
#include "format.h"

namespace {
// The sink behind vfprintf; ctx is the stream. A sink returns nothing, so a short write is not
// seen here and vfprintf asks the stream afterwards.
void to_stream(void* ctx, const char* s, size_t n) { rt_fwrite(s, 1, n, (RtFile*)ctx); }
}  // namespace

struct RtFile;

extern "C" {

FILE* fopen(const char* path, const char* mode) { return rt_fopen(path, mode); }
int fclose(FILE* f) { return rt_fclose(f); }
size_t fread(void* dst, size_t size, size_t count, FILE* f) { return rt_fread(dst, size, count, f); }
size_t fwrite(const void* src, size_t size, size_t count, FILE* f) { return rt_fwrite(src, size, count, f); }
char* fgets(char* s, int n, FILE* f) { return rt_fgets(s, n, f); }
int fputc(int c, FILE* f) { return rt_fputc(c, f); }
int fputs(const char* s, FILE* f) {
    size_t n = 0;
    while (s[n]) n++;
    // With an element size of 1 the result is a byte count, so anything short of the whole string
    // is a failure. An empty string succeeds.
    return rt_fwrite(s, 1, n, f) == n ? 0 : -1;
}
int fflush(FILE* f) { return rt_fflush(f); }
int fseek(FILE* f, long offset, int whence) { return rt_fseek(f, offset, whence); }
long ftell(FILE* f) { return rt_ftell(f); }
int ferror(FILE* f) { return rt_ferror(f); }
int feof(FILE* f) { return rt_feof(f); }

int vfprintf(FILE* f, const char* format, va_list ap) {
    // Refused before any formatting, since the sink would pass the null stream on to rt_fwrite.
    if (!f) return -1;
    int n = rt_format(to_stream, f, format, ap);
    // n counts formatted characters whether or not they were written, so only the stream's error
    // state can reveal a failed write.
    return rt_ferror(f) ? -1 : n;
}

int fprintf(FILE* f, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vfprintf(f, format, ap);
    va_end(ap);
    return n;
}

int vsnprintf(char* s, size_t n, const char* format, va_list ap) { return rt_vsnprintf(s, n, format, ap); }

int snprintf(char* s, size_t n, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = rt_vsnprintf(s, n, format, ap);
    va_end(ap);
    return r;
}

}  // extern "C"
