// Streams on DOS file handles: a fixed pool of buffered streams with DOS's
// text mode (a line feed written becomes CR LF, CR LF read becomes a line
// feed; every other byte, Ctrl-Z too, passes as it is). Names follow the C
// library's with an rt_ prefix; the DOS build's <cstdio> maps onto them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "handles.h"

struct RtFile;

extern "C" {
RtFile* rt_fopen(const char* path, const char* mode);  // opening for reading refuses a device
int rt_fclose(RtFile* f);
size_t rt_fread(void* dst, size_t size, size_t count, RtFile* f);
size_t rt_fwrite(const void* src, size_t size, size_t count, RtFile* f);
char* rt_fgets(char* s, int n, RtFile* f);
int rt_fputc(int c, RtFile* f);
int rt_fflush(RtFile* f);
int rt_fseek(RtFile* f, long offset, int whence);
long rt_ftell(RtFile* f);
int rt_ferror(RtFile* f);
int rt_feof(RtFile* f);
int rt_fhandle(RtFile* f);  // the DOS handle behind the stream
}
