// BIOS identification from the ROM image: vendor, date stamp, model byte.
#pragma once
#include <cstdint>
#include <cstdio>

struct BiosInfo {
    char vendor[32];          // vendor name, or "Unbekannt"
    char date[9];             // the 8 bytes of the ROM date stamp
    uint8_t model_byte;
    uint16_t signature_found;
    uint16_t date_valid;      // MM/DD/YY shape: digits and two slashes
    uint16_t db_hit;
    char db_text[96];         // the BIOS.DAT value
};

void probe_bios(BiosInfo& b);

// 1 when text occurs anywhere in segment F000h (the last start offset
// included); 0 for an empty text.
int rom_contains(const char* text);

// The BIOS.DAT vendor key of a vendor name; "UNKNOWN" for anything else.
const char* bios_vendor_key(const char* vendor);

void show_bios(const BiosInfo& b);
void write_bios(FILE* f, const BiosInfo& b);
