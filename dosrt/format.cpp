/*
 * Turns a printf format and its arguments into text that goes to a sink piece by piece, so no
 * whole result is held here. rt_format walks the format, parses each conversion into a Conversion
 * and hands it to number, or straight to field for text. field alone works out the padding, and
 * returns the width it produced for rt_format to add up. That sum counts what was formatted, not
 * what the sink kept, which is why rt_vsnprintf can drop the overflow and still return the full
 * length.
 */
#include "format.h"

namespace {

// Filled afresh for each conversion. number takes it by value because it clears zero for its own
// call.
struct Conversion {
    bool left, plus, space, alt, zero;
    int width;
    int precision;  // -1: none
};

// Writes n copies of c.
void pad(RtSink sink, void* ctx, char c, int n) {
    // Sent in blocks of at most 16: a fill of 40 makes three sink calls (16, 16, 8), and n of zero
    // or less makes none.
    char run[16];
    for (int i = 0; i < 16; i++) run[i] = c;
    while (n > 0) {
        int k = n < 16 ? n : 16;
        sink(ctx, run, (size_t)k);
        n -= k;
    }
}

// One field: prefix (sign or 0x), zero-padding to the precision's digits,
// the text, with width padding on the side the flags choose.
int field(RtSink sink, void* ctx, const Conversion& sp, const char* prefix, int prefix_len, const char* text, int len,
          int zeros) {
    // Example: %8.3d of 42 comes in with len 2 and zeros 1, so total is 3 and fill 5, giving five
    // spaces and 042.
    int total = prefix_len + zeros + len;
    int fill = sp.width > total ? sp.width - total : 0;
    // Left alignment overrides the 0 flag, since zeros after the digits would change the number.
    bool zero_fill = sp.zero && !sp.left;
    if (!sp.left && !zero_fill) pad(sink, ctx, ' ', fill);
    // The prefix goes after space padding but before zero padding, so %05d of -42 gives -0042.
    if (prefix_len) sink(ctx, prefix, (size_t)prefix_len);
    if (zero_fill) pad(sink, ctx, '0', fill);
    pad(sink, ctx, '0', zeros);
    if (len) sink(ctx, text, (size_t)len);
    if (sp.left) pad(sink, ctx, ' ', fill);
    return total + fill;
}

int number(RtSink sink, void* ctx, Conversion sp, unsigned long v, bool negative, unsigned base, bool upper, bool is_signed) {
    // Digits come out lowest first and are stored backwards from the end of the buffer. 24 bytes
    // hold the 22 octal digits of a 64-bit value.
    char digits[24];
    int len = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (unsigned long x = v; x; x /= base) digits[sizeof digits - 1 - len++] = set[x % base];
    // A precision already fixes the digit count, so the 0 flag is dropped: %05.3d of 7 gives two
    // spaces and 007.
    if (sp.precision >= 0) sp.zero = false;
    // The loop makes no digit for zero, so one is added here, unless an explicit precision of 0
    // asks for empty text.
    if (v == 0 && sp.precision != 0) digits[sizeof digits - 1 - len++] = '0';
    char prefix[2];
    int prefix_len = 0;
    if (is_signed) {
        if (negative) prefix[prefix_len++] = '-';
        else if (sp.plus) prefix[prefix_len++] = '+';
        else if (sp.space) prefix[prefix_len++] = ' ';
    }
    int zeros = sp.precision > len ? sp.precision - len : 0;
    if (sp.alt && base == 16 && v != 0) {
        prefix[prefix_len++] = '0';
        prefix[prefix_len++] = upper ? 'X' : 'x';
    }
    // # in octal promises a leading 0 and adds one only if neither the precision nor the digits
    // supply it: 8 gives 010, 0 stays 0. Testing len == 0 first keeps the digit lookup inside the
    // buffer.
    if (sp.alt && base == 8 && zeros == 0 && (len == 0 || digits[sizeof digits - len] != '0')) zeros = 1;
    return field(sink, ctx, sp, prefix, prefix_len, digits + sizeof digits - len, len, zeros);
}

}  // namespace

int rt_format(RtSink sink, void* ctx, const char* f, va_list ap) {
    int total = 0;
    while (*f) {
        if (*f != '%') {
            const char* run = f;
            while (*f && *f != '%') f++;
            sink(ctx, run, (size_t)(f - run));
            total += (int)(f - run);
            continue;
        }
        f++;
        Conversion sp = {false, false, false, false, false, 0, -1};
        for (;; f++) {
            if (*f == '-') sp.left = true;
            else if (*f == '+') sp.plus = true;
            else if (*f == ' ') sp.space = true;
            else if (*f == '#') sp.alt = true;
            else if (*f == '0') sp.zero = true;
            else break;
        }
        if (*f == '*') {
            sp.width = va_arg(ap, int);
            // A negative width from an argument means the - flag plus its magnitude.
            if (sp.width < 0) {
                sp.left = true;
                sp.width = -sp.width;
            }
            f++;
        } else {
            while (*f >= '0' && *f <= '9') sp.width = sp.width * 10 + (*f++ - '0');
        }
        if (*f == '.') {
            f++;
            sp.precision = 0;
            if (*f == '*') {
                sp.precision = va_arg(ap, int);
                if (sp.precision < 0) sp.precision = -1;
                f++;
            } else {
                while (*f >= '0' && *f <= '9') sp.precision = sp.precision * 10 + (*f++ - '0');
            }
        }
        int size = 0;  // -2 hh, -1 h, 0 int, 1 long or size_t
        if (*f == 'h') {
            size = -1;
            if (*++f == 'h') {
                size = -2;
                f++;
            }
        } else if (*f == 'l' || *f == 'z') {
            size = 1;
            f++;
        }
        const char c = *f;
        if (!c) break;
        f++;
        switch (c) {
            case 'd':
            case 'i': {
                long v = size == 1 ? va_arg(ap, long) : va_arg(ap, int);
                // Arguments of hh and h arrive promoted to int, so they are fetched as int and
                // narrowed afterwards: %hhd of 300 prints 44.
                if (size == -1) v = (short)v;
                if (size == -2) v = (signed char)v;
                // Subtracting in unsigned arithmetic also gives the magnitude of the most negative
                // long, which -v could not represent.
                unsigned long mag = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
                total += number(sink, ctx, sp, mag, v < 0, 10, false, true);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                unsigned long v = size == 1 ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
                if (size == -1) v = (unsigned short)v;
                if (size == -2) v = (unsigned char)v;
                unsigned base = c == 'u' ? 10 : c == 'o' ? 8 : 16;
                total += number(sink, ctx, sp, v, false, base, c == 'X', false);
                break;
            }
            case 'p': {
                // Gives the 0x prefix, but number leaves it off for zero, so a null pointer prints
                // as 0.
                sp.alt = true;
                total += number(sink, ctx, sp, (unsigned long)va_arg(ap, void*), false, 16, false, false);
                break;
            }
            case 'c': {
                char ch = (char)va_arg(ap, int);
                sp.zero = false;
                total += field(sink, ctx, sp, nullptr, 0, &ch, 1, 0);
                break;
            }
            case 's': {
                const char* s = va_arg(ap, const char*);
                if (!s) s = "(null)";
                int len = 0;
                while (s[len] && (sp.precision < 0 || len < sp.precision)) len++;
                sp.zero = false;
                total += field(sink, ctx, sp, nullptr, 0, s, len, 0);
                break;
            }
            case '%': sink(ctx, "%", 1); total++; break;
            default:  // an unknown conversion is written as it stands
                sink(ctx, f - 1, 1);
                total++;
                break;
        }
    }
    return total;
}

namespace {
struct Bounded {
    char* s;
    size_t room;  // bytes that may still be written before the final NUL
};
void to_buffer(void* ctx, const char* s, size_t n) {
    // Bytes beyond the room are dropped. s moves only by what was copied, so it ends where the NUL
    // belongs.
    Bounded* b = (Bounded*)ctx;
    size_t k = n < b->room ? n : b->room;
    for (size_t i = 0; i < k; i++) b->s[i] = s[i];
    b->s += k;
    b->room -= k;
}
}  // namespace

extern "C" int rt_vsnprintf(char* s, size_t n, const char* format, va_list ap) {
    // One byte is kept back for the NUL: n of 8 leaves room for 7. With n of 0 nothing is stored
    // at s.
    Bounded b = {s, n ? n - 1 : 0};
    int len = rt_format(to_buffer, &b, format, ap);
    if (n) *b.s = 0;
    return len;
}
