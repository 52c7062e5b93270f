#include "hwdb/db.h"

// Provisional: no database is found yet.
int db_file_exists(const char*) { return 0; }
int db_lookup(const char*, const char*, char* out, uint16_t out_size) {
    if (out && out_size) out[0] = 0;
    return 0;
}
int db_lookup_hex(const char* file, uint16_t, char* out, uint16_t out_size) { return db_lookup(file, "", out, out_size); }
int db_keys_equal(const char*, const char*) { return 0; }
