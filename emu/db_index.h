// The Linux port's index of the name databases (platform/dosfile.h,
// dos_db_index_lookup) and the switches tests turn.
//
// The index keeps the bytes of one database file and an index of its keys in
// fixed static storage: DOS_DB_MAX_FILE_BYTES for the bytes, at most
// INDEX_MAX_SLOTS four-byte slots for the index, so no file can make a
// lookup take more memory or time than that.
#pragma once
#include <cstdint>

constexpr uint32_t INDEX_MAX_SLOTS = 1u << 20;

// Change stamps this close to the clock (before or after it) are not trusted
// alone: a rewrite of the same size within one tick of the file system's
// clock would leave them as they were.
constexpr int64_t DB_YOUNG_NS = 100LL * 1000 * 1000;

namespace emu {

// true: no index, so every lookup scans its file from the first line as the
// program does without one; the index must give the same answers. false:
// the index (the default).
void set_db_plain_scan(bool on);

// How many extra probes per line the index may spend while it is built
// (default 8); a file whose keys crowd the index beyond that is answered by a
// scan of its bytes. Tests lower it to reach that case.
void set_db_probe_budget(uint32_t per_line);

// Builds the index anew at the next lookup (after the file services change).
void forget_db_index();

}  // namespace emu
