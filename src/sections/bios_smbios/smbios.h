// The SMBIOS 2.x reader: entry point in the BIOS segment, structure table
// walked when it lies below 1 MB.
#pragma once
#include <cstdint>
#include <cstdio>

struct SmbiosInfo {
    uint16_t cpu_mhz;             // current speed of the first populated processor; 0 = not reported
    uint16_t present;
    uint16_t table_accessible;
    uint16_t version_major;
    uint16_t version_minor;
    uint32_t table_address;
    uint16_t table_length;
    uint16_t structure_count;
    char bios_vendor[64];
    char bios_version[64];
    char bios_date[32];
    char system_manufacturer[64];
    char system_product[64];
    char system_version[64];
    char board_manufacturer[64];
    char board_product[64];
    char board_version[64];
    char chassis_manufacturer[64];
    char chassis_version[64];
    uint8_t chassis_type;
};

void probe_smbios(SmbiosInfo& s);
const char* chassis_type_name(uint8_t type);

void smbios_read_string(uint32_t struct_addr, uint8_t formatted_length, uint8_t number, uint32_t end, char* out,
                        uint16_t out_size);
uint32_t smbios_next_structure(uint32_t struct_addr, uint8_t formatted_length, uint32_t end);
void smbios_walk(SmbiosInfo& s);

void show_smbios(const SmbiosInfo& s);
void write_smbios(FILE* f, const SmbiosInfo& s);
