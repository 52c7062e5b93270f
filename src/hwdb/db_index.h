// How the lookup keeps database files in memory. A file up to this size is
// read once and indexed until it changes; a larger one is scanned from its
// first line for every lookup, so no file size can exhaust memory.
#pragma once

constexpr long long DB_INDEX_LIMIT = 256LL * 1024 * 1024;

// Tests lower the limit to run the same cases through the scanning path.
void db_set_index_limit(long long bytes);
