#include "hwdb/db.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/dosfile.h"
#include "platform/pcdata.h"

// Every lookup answers as a scan of the file from its first line would at
// that moment. A platform with memory to spare may keep an index that gives
// the same answers faster (dos_db_index_lookup); without one, the file is
// scanned here through a 256-byte line buffer.

namespace {

constexpr int LINE_BUF = 256;  // a piece is at most 255 bytes, the line feed included


bool key_is(const DbLine& line, const char* upper_key, uint32_t n) {
    if (line.key_len != n) return false;
    for (uint32_t i = 0; i < n; i++) {
        if (dos_upper(line.key[i]) != upper_key[i]) return false;
    }
    return true;
}

bool usable_file(const DosFileStatus& st) { return st.kind == DOS_FILE_REGULAR && st.size <= DOS_DB_MAX_FILE_BYTES; }

// The plain scan: the file read through the 256-byte line buffer from its
// first line until the key is found.
int scan_lookup(const char* path, const char* upper_key, uint32_t n, char* out, uint16_t out_size) {
    FILE* f = dos_fopen(path, "rt");
    if (!f) return 0;
    DosFileStatus st;
    int found = 0;
    if (dos_fstat(f, &st) == DOS_STAT_OK && usable_file(st)) {
        char buf[LINE_BUF];
        while (!found && std::fgets(buf, sizeof buf, f)) {
            DbLine line;
            // A NUL read inside the piece ends its text, as strlen does.
            if (db_parse_piece(buf, std::strlen(buf), &line) && key_is(line, upper_key, n))
                found = db_copy_value(line, out, out_size);
        }
    }
    std::fclose(f);
    return found;
}

int scan_file_exists(const char* path) {
    FILE* f = dos_fopen(path, "rt");
    if (!f) return 0;
    DosFileStatus st;
    int ok = dos_fstat(f, &st) == DOS_STAT_OK && usable_file(st);
    std::fclose(f);
    return ok;
}

}  // namespace


int db_file_exists(const char* name) {
    if (!name || !name[0]) return 0;
    const int indexed = dos_db_index_usable(name);
    if (indexed >= 0) return indexed;
    return scan_file_exists(name);
}

int db_keys_equal(const char* a, const char* b) {
    if (!a || !b) return 0;
    for (;; a++, b++) {
        if (dos_upper(*a) != dos_upper(*b)) return 0;
        if (*a == 0) return 1;
    }
}

int db_lookup(const char* file, const char* key, char* out, uint16_t out_size) {
    if (!file || !key || !out || out_size == 0) return 0;
    out[0] = 0;
    if (!file[0]) return 0;
    // A key the file can hold has 1 to 63 characters and no blank or line end.
    char wanted[DB_KEY_MAX + 1];
    uint32_t n = 0;
    for (; key[n]; n++) {
        if (n == DB_KEY_MAX || db_ends_key(key[n])) return 0;
        wanted[n] = dos_upper(key[n]);
    }
    if (n == 0) return 0;
    wanted[n] = 0;
    const int indexed = dos_db_index_lookup(file, wanted, n, out, out_size);
    if (indexed >= 0) return indexed;
    return scan_lookup(file, wanted, n, out, out_size);
}

int db_lookup_hex(const char* file, uint16_t id, char* out, uint16_t out_size) {
    char key[8];
    std::snprintf(key, sizeof key, "%04X", (unsigned)id);
    return db_lookup(file, key, out, out_size);
}
