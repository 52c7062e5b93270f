// A preloaded library (LD_PRELOAD) that makes exactly one allocation of a
// process fail, for the tests that walk the program through allocation
// failures one at a time:
//   ORVSCAN_FAIL_ALLOC=N     the Nth call of malloc, calloc or realloc (from 1)
//                            returns null with errno ENOMEM; every other succeeds
//   ORVSCAN_ALLOC_COUNT=FILE at a normal end, the number of calls is written there
// It calls only what cannot allocate: the C library's own entry points.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" {

void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

namespace {

unsigned long g_calls = 0;
unsigned long g_fail_at = 0;
const char* g_count_file = nullptr;

bool fails() { return ++g_calls == g_fail_at; }

__attribute__((constructor)) void start() {
    if (const char* n = getenv("ORVSCAN_FAIL_ALLOC")) g_fail_at = strtoul(n, nullptr, 10);
    g_count_file = getenv("ORVSCAN_ALLOC_COUNT");
}

__attribute__((destructor)) void finish() {
    if (!g_count_file) return;
    int fd = open(g_count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char text[32];
    int n = snprintf(text, sizeof text, "%lu\n", g_calls);
    if (n > 0 && write(fd, text, (size_t)n) < 0) {
    }
    close(fd);
}

}  // namespace

void* malloc(size_t n) {
    if (fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(n);
}

void* calloc(size_t count, size_t n) {
    if (fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, n);
}

void* realloc(void* p, size_t n) {
    if (fails()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, n);
}

}  // extern "C"
