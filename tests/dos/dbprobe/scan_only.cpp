// The DOS index left out: every lookup is the plain scan's.
#include "platform/dosfile.h"

int dos_db_index_lookup(const char*, const char*, uint32_t, char*, uint16_t) { return -1; }
