// Processor and FPU detection and the processor page.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuInfo {
    uint16_t cpu_mhz;      // from SMBIOS, copied in by gather_snapshot; 0 = not reported
    uint16_t has_cpuid;
    char vendor[13];
    char brand[49];
    uint16_t family;
    uint16_t model;
    uint16_t stepping;
    uint16_t fpu_present;
    uint16_t cpu_class;    // 3 or 4 without CPUID, else 0
    uint16_t bios_fpu;     // coprocessor bit of the equipment word (only without CPUID)
};

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

void probe_cpu(CpuInfo& c);

uint16_t cpu_has_cpuid(void);
uint16_t cpu_detect_class(void);
uint16_t bios_reports_fpu(void);
CpuidResult cpuid_query(uint32_t leaf);

// The CPU.DAT value for this processor, or a null pointer. The text lives in
// a static buffer that the next call overwrites.
const char* cpu_db_name(const CpuInfo& c);
const char* cpu_family_name(const CpuInfo& c);
const char* cpu_legacy_name(const CpuInfo& c);

void show_cpu(const CpuInfo& c);
void write_cpu(FILE* f, const CpuInfo& c);
