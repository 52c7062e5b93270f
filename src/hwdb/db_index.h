// How the lookup keeps a database file in memory, and the seams through
// which tests and the fuzz target drive it.
//
// The lookup keeps the bytes of one database file and an index of its keys
// in fixed static storage: DB_MAX_FILE_BYTES for the bytes, at most
// DB_MAX_SLOTS four-byte slots for the index. A larger file counts as not
// there, so no file can make the lookup take more memory or time than that.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/dosfile.h"

constexpr uint32_t DB_MAX_FILE_BYTES = 4u << 20;
constexpr uint32_t DB_MAX_SLOTS = 1u << 20;

// Change stamps this close to the clock (before or after it) are not trusted
// alone: a rewrite of the same size within one tick of the file system's
// clock would leave them as they were.
constexpr int64_t DB_YOUNG_NS = 100LL * 1000 * 1000;

// The file services the lookup uses; by default the DOS ones.
struct DbFileServices {
    FILE* (*open)(const char* path, const char* mode);
    int (*stat)(const char* path, DosFileStatus* st);
    int (*fstat)(FILE* f, DosFileStatus* st);
    int64_t (*clock_ns)(void);
};

// Replaces the file services (nullptr: the DOS ones again) and forgets the
// index.
void db_set_file_services(const DbFileServices* services);

// 1: every lookup scans its file from the first line through a 256-byte line
// buffer, as a lookup without an index does; the index must give the same
// answers. 0: the index (the default).
void db_set_plain_scan(int on);

// How many extra probes per line the index may spend while it is built
// (default 8); a file whose keys crowd the index beyond that counts as not
// there. Tests lower it to reach that case.
void db_set_probe_budget(uint32_t per_line);
