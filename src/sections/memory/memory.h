// DOS version and memory sizes (BIOS and XMS); the system, memory and
// diagnostics pages and the report's SYSTEM, SPEICHER and DIAGNOSE blocks.
#pragma once
#include <cstdint>
#include <cstdio>

struct BiosInfo;
struct SmbiosInfo;

struct SysInfo {
    uint16_t dos_major;
    uint16_t dos_minor;       // plain number: 22 for 6.22
    uint16_t conv_kb;
    uint16_t ext_kb;          // 0 when the BIOS reported nothing
    uint16_t ext_reported;
    uint16_t xms_present;
    uint16_t xms_version;     // BCD: 0300h for 3.00
    uint16_t xms_revision;    // kept, never shown
    uint16_t hma_exists;
    uint16_t xms_largest_kb;
    uint16_t xms_free_kb;
    uint8_t xms_error;        // BL of the free-memory query; 0 on success
    uint16_t xms_free_ok;
};

// The XMS driver's control function as INT 2Fh AX=4310h gave it (ES:BX).
struct FarAddress {
    uint16_t seg;
    uint16_t off;
};
extern FarAddress xms_entry;

void probe_system(SysInfo& s);

// A BCD version word as "%u.%02X" (high byte, low byte); no line end.
// Into the report file f, or onto the page when f is null.
void print_bcd_version(FILE* f, uint16_t version);

// The memory hint: no extended memory from the BIOS, yet an XMS driver
// answered its free-memory query.
int memory_hint_holds(const SysInfo& s);

void show_system(const SysInfo& s, const BiosInfo& b, const SmbiosInfo& sm);
void show_memory(const SysInfo& s);
void show_diagnostics(const SysInfo& s);

// Report blocks SYSTEM (before the BIOS block), SPEICHER and DIAGNOSE; with a
// null f they write the page's form of the same lines.
void write_system(FILE* f, const SysInfo& s);
void write_memory(FILE* f, const SysInfo& s);
void write_diagnostics(FILE* f, const SysInfo& s);
