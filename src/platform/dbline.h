// The line format of the name databases (BIOS.DAT, CPU.DAT, PCI.DAT, PNP.DAT,
// MCA.DAT), written once for the lookup's scan and for the indexes each
// platform may keep behind the seam, which must answer exactly as the scan.
#pragma once
#include <cstdint>
#include <cstring>

constexpr uint32_t DB_KEY_MAX = 63;  // at most 63 key characters are kept

inline bool db_is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool db_ends_key(char c) { return c == 0 || c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// One piece of a database line (at most 255 bytes, up to and including a
// line feed) as the lookup reads it: the key as written (at most 63
// characters) and the value.
struct DbLine {
    const char* key;
    uint32_t key_len;
    const char* value;
    uint32_t value_len;
};

// The key of a piece parsed as a line of its own, as db_parse_piece finds it
// (a NUL ends the text), without looking for the value's end: out->value and
// out->value_len are left unset. False for a comment, a blank line or a key
// without a value.
inline bool db_piece_key(const char* piece, uint32_t n, DbLine* out) {
    const char* end = piece + n;
    const char* p = piece;
    while (p < end && db_is_blank(*p)) p++;
    if (p == end || *p == 0 || *p == '\r' || *p == '\n' || *p == '#' || *p == ';') return false;
    const char* key = p;
    while (p < end && (uint32_t)(p - key) < DB_KEY_MAX && !db_ends_key(*p)) p++;
    out->key = key;
    out->key_len = (uint32_t)(p - key);
    while (p < end && db_is_blank(*p)) p++;
    return p < end && *p != 0 && *p != '\r' && *p != '\n';
}

// The piece parsed as a line of its own; a NUL ends its text. False for a
// comment, a blank line or a key without a value.
inline bool db_parse_piece(const char* piece, uint32_t n, DbLine* out) {
    const char* nul = (const char*)std::memchr(piece, 0, n);
    const char* end = nul ? nul : piece + n;
    const char* p = piece;
    while (p < end && db_is_blank(*p)) p++;
    if (p == end || *p == '\r' || *p == '\n' || *p == '#' || *p == ';') return false;
    const char* key = p;
    while (p < end && (uint32_t)(p - key) < DB_KEY_MAX && !db_ends_key(*p)) p++;
    uint32_t key_len = (uint32_t)(p - key);
    while (p < end && db_is_blank(*p)) p++;
    if (p == end || *p == '\r' || *p == '\n') return false;  // no value: the line does not count
    const char* vend = end;
    while (vend > p && (vend[-1] == '\r' || vend[-1] == '\n' || db_is_blank(vend[-1]))) vend--;
    *out = DbLine{key, key_len, p, (uint32_t)(vend - p)};
    return true;
}

// The value into out, cut to out_size - 1 characters.
inline int db_copy_value(const DbLine& line, char* out, uint16_t out_size) {
    uint32_t len = line.value_len < (uint32_t)out_size - 1 ? line.value_len : (uint32_t)out_size - 1;
    std::memcpy(out, line.value, len);
    out[len] = 0;
    return 1;
}
