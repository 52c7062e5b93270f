// The DOS runtime's printf core against the C library's, on the conversions
// the program writes its pages and report with and the flags around them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "dosrt/format.h"

namespace {

// Runs one format string through the DOS runtime's formatter and the C library's, and keeps text
// and return value apart, because a cut text is shorter than the count returned for it.
struct Both {
    std::string ours, libc;
    int ours_n, libc_n;
};

// size goes to both formatters unchecked, so it must not exceed the 256 bytes of a and b.
Both both(size_t size, const char* format, ...) {
    char a[256], b[256];
    va_list ap, aq;
    va_start(ap, format);
    // Copied before the first call, which uses up ap; the second formatter needs its own list from
    // the start.
    va_copy(aq, ap);
    Both r;
    r.ours_n = rt_vsnprintf(a, size, format, ap);
    r.libc_n = std::vsnprintf(b, size, format, aq);
    va_end(aq);
    va_end(ap);
    // With size 0 nothing is written, not even a terminator, so the uninitialised arrays must not
    // be read.
    r.ours = size ? a : "";
    r.libc = size ? b : "";
    return r;
}

#define EXPECT_AS_LIBC(size, ...)                                   \
    do {                                                           \
        Both r = both(size, __VA_ARGS__);                          \
        EXPECT_EQ(r.ours, r.libc) << #__VA_ARGS__ << " size " << size; \
        EXPECT_EQ(r.ours_n, r.libc_n) << #__VA_ARGS__;             \
    } while (0)

TEST(DosRuntimeFormat, ConversionsTheProgramUses) {
    EXPECT_AS_LIBC(256, "%s|%s|%s", "", "Plattform", "\x84\x94\x81");
    EXPECT_AS_LIBC(256, "%u %u %u", 0u, 65535u, UINT_MAX);
    EXPECT_AS_LIBC(256, "%02X %02X %02X %02X", 0u, 5u, 255u, 0x1234u);
    EXPECT_AS_LIBC(256, "%04X %04X %04X", 0u, 0xABCu, 0x12345u);
    EXPECT_AS_LIBC(256, "%08lX %08lX", 0ul, 0x1234ABCDul);
    EXPECT_AS_LIBC(256, "%05lX %04lX", 0xFFFF0ul, 0xE0000ul);
    EXPECT_AS_LIBC(256, "%d %d %d %d", 0, -1, INT_MAX, INT_MIN);
    EXPECT_AS_LIBC(256, "%lu %lu", 0ul, 4294967295ul);
    EXPECT_AS_LIBC(256, "%c%c%c", 'A', 0xE1, ' ');
    EXPECT_AS_LIBC(256, "%02u %02u %02u", 3u, 12u, 123u);
    EXPECT_AS_LIBC(256, "100 %% sicher");
}

TEST(DosRuntimeFormat, FlagsWidthsPrecisionsAndSizes) {
    EXPECT_AS_LIBC(256, "[%-20s][%20s][%.3s][%-6.2s]", "links", "rechts", "abcdef", "xyz");
    EXPECT_AS_LIBC(256, "[%*d][%-*d][%.*s]", 6, 42, 6, 42, 2, "abc");
    // A negative * width means left-justify, giving "[7    ]"; a negative * precision counts as
    // none, giving "[8]".
    EXPECT_AS_LIBC(256, "[%*d][%.*d]", -5, 7, -1, 8);
    EXPECT_AS_LIBC(256, "[% d][%+d][%+d][% 5d][%-+5d]", 3, 3, -3, 3, 3);
    EXPECT_AS_LIBC(256, "[%#x][%#X][%#o][%#o][%#x]", 255u, 255u, 8u, 0u, 0u);
    // Zero with precision 0 prints no digits, and a precision switches off the 0 flag: %08.3d of
    // -7 gives "    -007".
    EXPECT_AS_LIBC(256, "[%.0d][%.0u][%5.0X][%.3d][%08.3d][%-08d]", 0, 0u, 0u, 7, -7, -7);
    // The length modifiers narrow the int arguments: 300 prints as 44, 200 as -56, 70000 as 4464,
    // 40000 as -25536.
    EXPECT_AS_LIBC(256, "[%hhu][%hhd][%hu][%hd][%zu]", 300, 200, 70000, 40000, (size_t)12345);
    EXPECT_AS_LIBC(256, "[%i][%o][%x]", -42, 511u, 0xbeefu);
}

TEST(DosRuntimeFormat, BoundedBufferCutsAndCountsTheWholeText) {
    for (size_t size : {(size_t)0, (size_t)1, (size_t)2, (size_t)5, (size_t)6, (size_t)7})
        EXPECT_AS_LIBC(size, "%s-%04X", "abc", 0x1Fu);
}

}  // namespace
