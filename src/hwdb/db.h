// The optional name databases (BIOS.DAT, CPU.DAT, PCI.DAT, PNP.DAT, MCA.DAT).
#pragma once
#include <cstdint>

int db_file_exists(const char* name);
int db_lookup(const char* file, const char* key, char* out, uint16_t out_size);
int db_lookup_hex(const char* file, uint16_t id, char* out, uint16_t out_size);
int db_keys_equal(const char* a, const char* b);

// One piece of a database line (at most 255 bytes, up to and including a
// line feed) as the lookup reads it: the key as written (at most 63
// characters) and the value. False for a comment, a blank line or a key
// without a value. For an index that must answer as the scan does.
struct DbLine {
    const char* key;
    uint32_t key_len;
    const char* value;
    uint32_t value_len;
};
bool db_parse_piece(const char* piece, uint32_t n, DbLine* out);
