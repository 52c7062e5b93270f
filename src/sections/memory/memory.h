// DOS version and memory sizes (BIOS and XMS); the system, memory and
// diagnostics pages and the report's SYSTEM, SPEICHER and DIAGNOSE blocks.
#pragma once
#include <cstdint>
#include <cstdio>

struct BiosInfo;
struct SmbiosInfo;

struct SysInfo {
    uint16_t dos_major;
};

void probe_system(SysInfo& s);
void show_system(const SysInfo& s, const BiosInfo& b, const SmbiosInfo& sm);
void show_memory(const SysInfo& s);
void show_diagnostics(const SysInfo& s);
