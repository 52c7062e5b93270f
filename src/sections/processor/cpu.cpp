/*
 * Identifies the processor, finds a name for it and prints both on the page or in the report.
 * probe_cpu first tests for CPUID; without it, EFLAGS tests and a BIOS call supply a class and the
 * FPU flag, otherwise CPUID supplies vendor, family, model, stepping and brand. The name functions
 * then turn the filled record into text, trying CPU.DAT before the fixed names. probe_cpu clears
 * the whole record, including the clock that is set elsewhere, so the clock must be stored after
 * it has run.
 */
#include "sections/processor/cpu.h"

#include <cstring>

#include "hwdb/db.h"
#include "hwdb/db_status.h"
#include "platform/pcdata.h"
#include "platform/realmode.h"
#include "ui/section_out.h"

// A flag that software can change exists in this processor. With mask 200000h, before 00000246h
// and after 00200246h differ in that bit, so the result is 1; a bit that stays put gives 0.
static uint16_t eflags_bit_toggles(uint32_t mask) {
    uint32_t before = 0, after = 0;
    cpu_eflags_toggle(mask, &before, &after);
    return ((before ^ after) & mask) ? 1 : 0;
}

uint16_t cpu_has_cpuid(void) { return eflags_bit_toggles(PC_EFLAGS_ID); }

// The AC flag came with the 80486, so a fixed bit means a 386. Later processors also give 4, which
// is why this is used only when CPUID is missing.
uint16_t cpu_detect_class(void) { return eflags_bit_toggles(PC_EFLAGS_AC) ? 4 : 3; }

uint16_t bios_reports_fpu(void) {
    Regs r;
    std::memset(&r, 0, sizeof r);
    int86(0x11, r);
    // INT 11h returns the equipment word in AX, where bit 1 reports a coprocessor.
    return (reg_x(r.eax) & 0x0002u) ? 1 : 0;
}

CpuidResult cpuid_query(uint32_t leaf) {
    CpuidResult q = {0, 0, 0, 0};
    cpu_cpuid(leaf, &q.eax, &q.ebx, &q.ecx, &q.edx);
    return q;
}

// Stores the low byte first, as CPUID packs its texts: 756E6547h becomes Genu. No terminator is
// written, so the caller must add it.
static void put_reg(char* dst, uint32_t v) {
    for (int i = 0; i < 4; i++) dst[i] = (char)((v >> (8 * i)) & 0xFFu);
}

void probe_cpu(CpuInfo& c) {
    std::memset(&c, 0, sizeof c);
    // These defaults stay in place where no later step overwrites them: the vendor without CPUID,
    // the brand also when the processor has no brand leaves.
    std::strcpy(c.vendor, "Unbekannt");
    std::strcpy(c.brand, "Nicht gemeldet");

    c.has_cpuid = cpu_has_cpuid();
    // Must return before the first query, since CPUID is an invalid instruction on such a
    // processor. Family, model and stepping stay 0.
    if (!c.has_cpuid) {
        c.cpu_class = cpu_detect_class();
        c.bios_fpu = bios_reports_fpu();
        c.fpu_present = c.bios_fpu;
        return;
    }

    CpuidResult q = cpuid_query(0);
    uint32_t max_basic = q.eax;
    // The vendor text is spread over EBX, EDX, ECX in this order, not ECX before EDX.
    put_reg(c.vendor + 0, q.ebx);
    put_reg(c.vendor + 4, q.edx);
    put_reg(c.vendor + 8, q.ecx);
    c.vendor[12] = 0;

    if (max_basic >= 1) {
        q = cpuid_query(1);
        // Example: EAX 000306A9h holds stepping 9, base model 10, family 6 and extended model 3,
        // which gives model 10 + 16 * 3 = 58.
        uint16_t stepping = (uint16_t)(q.eax & 0xFu);
        uint16_t base_model = (uint16_t)((q.eax >> 4) & 0xFu);
        uint16_t base_family = (uint16_t)((q.eax >> 8) & 0xFu);
        uint16_t ext_model = (uint16_t)((q.eax >> 16) & 0xFu);
        uint16_t ext_family = (uint16_t)((q.eax >> 20) & 0xFFu);
        c.family = base_family;
        // The extended family counts only when the base field is full: 00100F42h gives 15 + 1 =
        // 16.
        if (base_family == 15) c.family = (uint16_t)(c.family + ext_family);
        c.model = base_model;
        if (base_family == 6 || base_family == 15) c.model = (uint16_t)(c.model + 16u * ext_model);
        c.stepping = stepping;
        c.fpu_present = (q.edx & 1u) ? 1 : 0;
    }

    q = cpuid_query(0x80000000u);
    // The brand needs leaves 80000002h to 80000004h, so the highest extended leaf must reach the
    // last of them. Otherwise the default text remains.
    if (q.eax >= 0x80000004u) {
        for (uint32_t i = 0; i < 3; i++) {
            CpuidResult b = cpuid_query(0x80000002u + i);
            put_reg(c.brand + i * 16 + 0, b.eax);
            put_reg(c.brand + i * 16 + 4, b.ebx);
            put_reg(c.brand + i * 16 + 8, b.ecx);
            put_reg(c.brand + i * 16 + 12, b.edx);
        }
        c.brand[48] = 0;
        size_t lead = 0;
        while (c.brand[lead] == ' ') lead++;
        // Removes leading padding. The areas overlap, hence memmove, and the extra byte carries
        // the terminator along.
        if (lead) std::memmove(c.brand, c.brand + lead, std::strlen(c.brand + lead) + 1);
    }
}

static char g_cpu_db_value[128];

const char* cpu_db_name(const CpuInfo& c) {
    if (!db_file_exists("CPU.DAT")) return nullptr;
    char key[66];
    if (!c.has_cpuid) {
        std::snprintf(key, sizeof key, "LEGACY:%u", (unsigned)c.cpu_class);
        return db_lookup("CPU.DAT", key, g_cpu_db_value, sizeof g_cpu_db_value) ? g_cpu_db_value : nullptr;
    }
    // Tries from narrow to wide: GenuineIntel:6:58:9, then GenuineIntel:6:58:*, then
    // GenuineIntel:6:*:*. The stars are part of the key text, and the first hit wins, so a
    // stepping entry overrides its model and family.
    std::snprintf(key, sizeof key, "%s:%u:%u:%u", c.vendor, (unsigned)c.family, (unsigned)c.model,
                  (unsigned)c.stepping);
    if (db_lookup("CPU.DAT", key, g_cpu_db_value, sizeof g_cpu_db_value)) return g_cpu_db_value;
    std::snprintf(key, sizeof key, "%s:%u:%u:*", c.vendor, (unsigned)c.family, (unsigned)c.model);
    if (db_lookup("CPU.DAT", key, g_cpu_db_value, sizeof g_cpu_db_value)) return g_cpu_db_value;
    std::snprintf(key, sizeof key, "%s:%u:*:*", c.vendor, (unsigned)c.family);
    if (db_lookup("CPU.DAT", key, g_cpu_db_value, sizeof g_cpu_db_value)) return g_cpu_db_value;
    return nullptr;
}

struct CpuFamilyName {
    const char* vendor;
    uint16_t family;
    const char* name;
};

static const CpuFamilyName FAMILY_NAMES[] = {
    {"GenuineIntel", 4, "Intel 80486-Familie"},
    {"GenuineIntel", 5, "Intel Pentium-Familie"},
    {"GenuineIntel", 6, "Intel Familie-6-Prozessor"},
    {"GenuineIntel", 15, "Intel Pentium 4 / NetBurst-Familie"},
    {"AuthenticAMD", 4, "AMD 486-Familie"},
    {"AuthenticAMD", 5, "AMD K5/K6-Familie"},
    {"AuthenticAMD", 6, "AMD K7-Familie"},
    {"AuthenticAMD", 15, "AMD K8-Familie"},
};

const char* cpu_family_name(const CpuInfo& c) {
    const char* db = cpu_db_name(c);
    if (db) return db;
    for (const CpuFamilyName& e : FAMILY_NAMES) {
        // Compares the family with the extended part already added, so an AMD processor of family
        // 16 does not match the row for 15 and gets the general text.
        if (e.family == c.family && std::strcmp(e.vendor, c.vendor) == 0) return e.name;
    }
    return "x86-Prozessor";
}

const char* cpu_legacy_name(const CpuInfo& c) {
    const char* db = cpu_db_name(c);
    if (db) return db;
    if (c.cpu_class == 4) return "80486-kompatibel";
    if (c.cpu_class == 3) return "80386-kompatibel";
    return "Legacy x86-Prozessor";
}

// Page and report share every line but the clock's source note.
static void out_cpu(FILE* f, const CpuInfo& c) {
    section_heading(f, "CPU-INFORMATIONEN", "PROZESSOR");
    section_printf(f, "CPU-Datenbank     : %s\n", db_status_text("CPU.DAT"));
    if (c.cpu_mhz)
        section_printf(f, "CPU-Takt          : %u MHz (%s)\n", c.cpu_mhz, f ? "BIOS/SMBIOS-Starttakt" : "BIOS/SMBIOS");
    else
        section_printf(f, "CPU-Takt          : Nicht vom BIOS gemeldet\n");
    if (!c.has_cpuid) {
        section_printf(f, "CPUID             : Nicht unterst\x81tzt\n");
        section_printf(f, "Prozessor         : %s\n", cpu_legacy_name(c));
        // The class is only the leading digit: 4 prints as 486.
        section_printf(f, "CPU-Klasse        : %u86\n", c.cpu_class);
        section_printf(f, "FPU               : %s\n", c.bios_fpu ? "Vorhanden (laut BIOS)" : "Nicht vom BIOS gemeldet");
        section_printf(f, "Erkennungsmethode : Legacy EFLAGS / BIOS\n");
    } else {
        section_printf(f, "CPUID             : Unterst\x81tzt\n");
        section_printf(f, "Hersteller        : %s\n", c.vendor);
        section_printf(f, "Prozessor         : %s\n", cpu_family_name(c));
        section_printf(f, "Markenname        : %s\n", c.brand);
        section_printf(f, "Familie           : %u\n", c.family);
        section_printf(f, "Modell            : %u\n", c.model);
        section_printf(f, "Stepping          : %u\n", c.stepping);
        section_printf(f, "FPU               : %s\n", c.fpu_present ? "Vorhanden" : "Nicht gemeldet");
    }
    section_printf(f, "\n");
}

void show_cpu(const CpuInfo& c) { out_cpu(nullptr, c); }
void write_cpu(FILE* f, const CpuInfo& c) { out_cpu(f, c); }
