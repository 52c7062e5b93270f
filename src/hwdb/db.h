// The optional name databases (BIOS.DAT, CPU.DAT, PCI.DAT, PNP.DAT, MCA.DAT).
#pragma once
#include <cstdint>

#include "platform/dbline.h"

int db_file_exists(const char* name);
int db_lookup(const char* file, const char* key, char* out, uint16_t out_size);
int db_lookup_hex(const char* file, uint16_t id, char* out, uint16_t out_size);
int db_keys_equal(const char* a, const char* b);

