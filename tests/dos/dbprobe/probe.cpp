// A DOS test program for the name-database lookup. For every pair Tnn.DAT /
// Knn.TXT in the current directory (nn from 00 on) it looks up each line of
// Knn.TXT in Tnn.DAT and writes one line per key to OUT.TXT: the lookup's
// answer, and what the DOS index alone said (-1: it declined and the scan
// answered; "-": the key is one no file can hold). Linked once with the DOS
// index and once with the scan alone, both must write the same answers.
#include <cstdio>
#include <cstring>

#include "hwdb/db.h"
#include "platform/dosfile.h"
#include "platform/pcdata.h"

extern "C" int rt_main(void) {
    FILE* out = std::fopen("OUT.TXT", "wb");
    if (!out) return 1;
    for (int n = 0; n < 100; n++) {
        char dat[16], keys[16];
        std::snprintf(dat, sizeof dat, "T%02d.DAT", n);
        std::snprintf(keys, sizeof keys, "K%02d.TXT", n);
        FILE* k = std::fopen(keys, "rb");
        if (!k) break;
        char key[128];
        while (std::fgets(key, sizeof key, k)) {
            size_t len = std::strlen(key);
            if (len && key[len - 1] == '\n') key[--len] = 0;
            // A key prefixed with "<n>|" asks for a value of n - 1 characters.
            uint16_t size = 256;
            const char* wanted = key;
            const char* bar = std::strchr(key, '|');
            if (bar && bar - key <= 3) {
                size = 0;
                for (const char* p = key; p < bar; p++) size = (uint16_t)(size * 10 + (*p - '0'));
                wanted = bar + 1;
            }
            char value[256];
            const int found = db_lookup(dat, wanted, value, size);
            char upper[DB_KEY_MAX + 1];
            uint32_t i = 0;
            while (wanted[i] && i < DB_KEY_MAX && !db_ends_key(wanted[i])) {
                upper[i] = dos_upper(wanted[i]);
                i++;
            }
            upper[i] = 0;
            std::fprintf(out, "%s %s -> %d [%s]", dat, key, found, value);
            if (i == 0 || wanted[i]) {
                std::fprintf(out, " index -\n");
            } else {
                char direct[256];
                std::fprintf(out, " index %d\n", dos_db_index_lookup(dat, upper, i, direct, size));
            }
        }
        std::fclose(k);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
