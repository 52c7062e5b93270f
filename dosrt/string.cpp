// The string and memory functions the program uses. The copies and fills
// are string instructions, so the compiler cannot turn them back into calls
// of themselves; ES equals DS throughout the program.
#include <cstring>

extern "C" {

void* memcpy(void* dst, const void* src, size_t n) {
    void* d = dst;
    asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    if ((const char*)dst <= (const char*)src || (const char*)dst >= (const char*)src + n) return memcpy(dst, src, n);
    char* d = (char*)dst + n - 1;
    const char* s = (const char*)src + n - 1;
    asm volatile("std\n\trep movsb (%%esi), %%es:(%%edi)\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    void* d = dst;
    asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    for (size_t i = 0; i < n; i++)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}

void* memchr(const void* s, int c, size_t n) {
    if (n == 0) return nullptr;
    const char* p = (const char*)s;
    // repne scasb leaves EDI one past the byte that ended it and ZF set on a hit.
    unsigned char hit;
    asm volatile("repne scasb %%es:(%%edi), %%al\n\tsete %2" : "+D"(p), "+c"(n), "=qm"(hit) : "a"(c) : "memory", "cc");
    return hit ? (void*)(p - 1) : nullptr;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

int strcmp(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

int strncmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}

char* strcpy(char* dst, const char* src) { return (char*)memcpy(dst, src, strlen(src) + 1); }

char* strncpy(char* dst, const char* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; i++) dst[i] = src[i];
    if (i < n) memset(dst + i, 0, n - i);
    return dst;
}

char* strchr(const char* s, int c) {
    for (;; s++) {
        if (*s == (char)c) return (char*)s;
        if (!*s) return nullptr;
    }
}

}  // extern "C"
