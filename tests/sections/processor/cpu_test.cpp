/*
 * Checks how the processor probe turns scripted CPUID leaves, EFLAGS behaviour and the INT 11h
 * answer into a CpuInfo, and how that record becomes names and pages. The probe tests script an
 * attached machine first and then run probe_cpu on it; the name and output tests fill a CpuInfo by
 * hand. Names come from CPU.DAT in the working directory when a line matches, otherwise from the
 * built-in families. Tests that write this file work in a temporary directory, and a rewritten
 * file takes effect at the next lookup.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sections/processor/cpu.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;

namespace {

// Each register holds four characters, lowest byte first: 756E6547h is 47 65 6E 75, "Genu". The
// text runs EBX, EDX, ECX.
const uint32_t INTEL_EBX = 0x756E6547, INTEL_EDX = 0x49656E69, INTEL_ECX = 0x6C65746E;  // "GenuineIntel"
// Same packing: "Auth" in EBX, "enti" in EDX, "cAMD" in ECX.
const uint32_t AMD_EBX = 0x68747541, AMD_EDX = 0x69746E65, AMD_ECX = 0x444D4163;        // "AuthenticAMD"

// An attached machine whose CPUID leaves are filled by the helpers below. Set the leaves before
// calling probe(), which reads them through probe_cpu.
struct CpuMachine : AttachedMachine {
    // max_basic is the highest basic leaf the processor claims in EAX of leaf 0; with 0 the probe
    // must not ask leaf 1.
    void vendor(bool amd, uint32_t max_basic = 1) {
        // A leaf is stored as EAX, EBX, ECX, EDX, so ECX stands before EDX here although the
        // vendor text reads EDX first.
        m.cpu.leaves[0] = amd ? std::array<uint32_t, 4>{max_basic, AMD_EBX, AMD_ECX, AMD_EDX}
                              : std::array<uint32_t, 4>{max_basic, INTEL_EBX, INTEL_ECX, INTEL_EDX};
    }
    // The default EDX of 1 sets bit 0, the FPU flag.
    void leaf1(uint32_t eax, uint32_t edx = 1) { m.cpu.leaves[1] = {eax, 0, 0, edx}; }
    // The 48 bytes of a brand string over leaves 80000002h-80000004h.
    void brand(const char* text, uint32_t max_ext = 0x80000004u) {
        // Zero filling ends a shorter text with NULs. A text of exactly 48 characters fills the
        // array and leaves no terminator.
        char b[48] = {};
        std::memcpy(b, text, std::min<size_t>(48, std::strlen(text)));
        // Only this limit tells the probe which extended leaves exist. The three text leaves are
        // filled even when max_ext is lower, so a probe that ignored the limit would be caught.
        m.cpu.leaves[0x80000000u] = {max_ext, 0, 0, 0};
        for (uint32_t l = 0; l < 3; l++) {
            std::array<uint32_t, 4> r{};
            // Copying 16 bytes at a time puts the text into EAX, EBX, ECX, EDX in that order,
            // lowest byte first on a little-endian host.
            std::memcpy(r.data(), b + 16 * l, 16);
            m.cpu.leaves[0x80000002u + l] = r;
        }
    }
    CpuInfo probe() {
        CpuInfo c;
        // A field that probe_cpu fails to set keeps its AAh bytes and so cannot pass for a 0 in
        // the checks.
        std::memset(&c, 0xAA, sizeof c);
        probe_cpu(c);
        return c;
    }
};

}  // namespace

// Covers the family, model and stepping arithmetic together with the fallback name chosen from
// vendor and family.
TEST(CpuProbe, Leaf1DecodingAndBuiltInNames) {
    struct Case {
        bool amd;
        uint32_t eax;
        uint16_t family, model, stepping;
        const char* name;
    };
    // 000906EAh has family 6, so extended model 9 goes in front of model Eh: 9Eh, or 158, with
    // stepping 10. In 00A20F10h family 15 also gains the extended family 10, giving 25, and the
    // model is 21h, or 33. An unknown combination gets the plain "x86-Prozessor".
    const Case cases[] = {
        {false, 0x000906EA, 6, 158, 10, "Intel Familie-6-Prozessor"},
        {false, 0x00000F29, 15, 2, 9, "Intel Pentium 4 / NetBurst-Familie"},
        {true, 0x00020F32, 15, 35, 2, "AMD K8-Familie"},
        {true, 0x00A20F10, 25, 33, 0, "x86-Prozessor"},
        {false, 0x00010676, 6, 23, 6, "Intel Familie-6-Prozessor"},
        {false, 0x00010576, 5, 7, 6, "Intel Pentium-Familie"},  // extended model not added
        {false, 0x00000480, 4, 8, 0, "Intel 80486-Familie"},
        {true, 0x00000562, 5, 6, 2, "AMD K5/K6-Familie"},
        {true, 0x00000622, 6, 2, 2, "AMD K7-Familie"},
        {true, 0x00000435, 4, 3, 5, "AMD 486-Familie"},
        {false, 0x00000300, 3, 0, 0, "x86-Prozessor"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.eax);
        // A new machine for each case, so no leaf survives from the one before.
        CpuMachine p;
        p.vendor(k.amd);
        p.leaf1(k.eax);
        CpuInfo c = p.probe();
        EXPECT_EQ(c.has_cpuid, 1);
        EXPECT_STREQ(c.vendor, k.amd ? "AuthenticAMD" : "GenuineIntel");
        EXPECT_EQ(c.family, k.family);
        EXPECT_EQ(c.model, k.model);
        EXPECT_EQ(c.stepping, k.stepping);
        EXPECT_EQ(c.fpu_present, 1);
        // Class and BIOS FPU belong to the path without CPUID and must read 0 here.
        EXPECT_EQ(c.cpu_class, 0);
        EXPECT_EQ(c.bios_fpu, 0);
        EXPECT_EQ(c.cpu_mhz, 0);
        EXPECT_STREQ(cpu_family_name(c), k.name);
    }
}

TEST(CpuProbe, OtherVendorAndFpuFlagFromLeaf1) {
    CpuMachine p;
    // In leaf order EBX, ECX, EDX these are "Cent", "auls" and "aurH".
    p.m.cpu.leaves[0] = {1, 0x746E6543, 0x736C7561, 0x48727561};  // "CentaurHauls"
    // EDX is 0, so the FPU flag is clear; an unfamiliar vendor gets the generic name even though
    // the family is 6.
    p.leaf1(0x000006A9, 0x0);
    CpuInfo c = p.probe();
    EXPECT_STREQ(c.vendor, "CentaurHauls");
    EXPECT_EQ(c.fpu_present, 0);
    EXPECT_STREQ(cpu_family_name(c), "x86-Prozessor");
}

// With no leaf 1 to read, family, model and stepping are real zeros, and they still serve as
// lookup keys in CPU.DAT.
TEST(CpuProbe, HighestBasicLeafZeroKeepsFieldsAndIsLookedUpWithZeros) {
    TempCwd cwd;
    CpuMachine p;
    p.vendor(false, 0);
    p.leaf1(0x000906EA);  // must not be asked
    // Logging has to be on before the probe, as the checks below read the calls it made.
    p.m.log_calls = true;
    CpuInfo c = p.probe();
    EXPECT_EQ(c.family, 0);
    EXPECT_EQ(c.model, 0);
    EXPECT_EQ(c.stepping, 0);
    EXPECT_EQ(c.fpu_present, 0);
    for (const auto& r : p.m.log) {
        if (r.kind == emu::CallRecord::CPUID) {
            EXPECT_NE(r.in.eax, 1u);
        }
    }
    // Leaf 80000000h is still asked.
    bool asked_ext = false;
    for (const auto& r : p.m.log) asked_ext |= r.kind == emu::CallRecord::CPUID && r.in.eax == 0x80000000u;
    EXPECT_TRUE(asked_ext);

    // Every lookup reads the file as it is now: the same record gets a new name after each write.
    cwd.write("CPU.DAT", "GenuineIntel:0:*:*  Null-Familie\n");
    EXPECT_STREQ(cpu_family_name(c), "Null-Familie");
    // The line that fixes the model beats the one that fixes only the family, although it comes
    // later.
    cwd.write("CPU.DAT", "GenuineIntel:0:*:*  Null-Familie\nGenuineIntel:0:0:*  Null-Modell\n");
    EXPECT_STREQ(cpu_family_name(c), "Null-Modell");
    // A line naming all three numbers wins over a wildcard, and the vendor is matched without
    // regard to case.
    cwd.write("CPU.DAT", "GenuineIntel:0:0:*  Null-Modell\ngenuineintel:0:0:0  Genau\n");
    EXPECT_STREQ(cpu_family_name(c), "Genau");
}

TEST(CpuProbe, BrandStringCases) {
    struct Case {
        const char* raw;
        uint32_t max_ext;
        const char* brand;
    };
    // Leading spaces go, trailing ones stay, and a text of spaces alone becomes empty rather than
    // "Nicht gemeldet". A limit of 80000003h is one leaf short of the whole text, so the brand
    // counts as not reported.
    const Case cases[] = {
        {"      Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 0x80000008u, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
        {"AMD Ryzen 5 5600X 6-Core Processor             ", 0x80000004u,
         "AMD Ryzen 5 5600X 6-Core Processor             "},
        {"                                                ", 0x80000004u, ""},
        {"Intel(R) Pentium(R) 4 CPU 2.80GHz", 0x80000003u, "Nicht gemeldet"},
        {"Intel(R) Pentium(R) 4 CPU 2.80GHz", 0x00000000u, "Nicht gemeldet"},
        // 48 bytes without a NUL: the field ends after byte 48
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv", 0x80000004u,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.raw);
        CpuMachine p;
        p.vendor(false);
        p.leaf1(0x000906EA);
        p.brand(k.raw, k.max_ext);
        CpuInfo c = p.probe();
        EXPECT_STREQ(c.brand, k.brand);
    }
}

// When the ID flag cannot be toggled, the AC flag separates class 4 from class 3, and the FPU
// comes from the INT 11h equipment word.
TEST(CpuProbe, WithoutCpuidClassAndFpuFromFlagsAndBios) {
    struct Case {
        bool ac;
        bool int11;
        uint16_t ax;
        uint16_t cls, fpu;
        const char* name;
    };
    // Bit 1 of AX decides the FPU: 8443h ends in 0011b and has it, while 4221h (0001b) and FFFDh
    // (1101b) do not.
    const Case cases[] = {
        {false, true, 0x4221, 3, 0, "80386-kompatibel"},
        {true, true, 0x8443, 4, 1, "80486-kompatibel"},
        {true, true, 0xFFFD, 4, 0, "80486-kompatibel"},  // only bit 1 counts
        {false, false, 0, 3, 0, "80386-kompatibel"},     // no INT 11h answer: AX stays 0
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.ac << " " << std::hex << k.ax);
        CpuMachine p;
        p.m.cpu.id_toggles = false;
        p.m.cpu.ac_toggles = k.ac;
        p.vendor(false);  // must not be asked
        if (k.int11) {
            emu::RegAnswer a;
            a.set(emu::R_EAX, 0xFFFF, k.ax);
            p.m.int11 = a;
        }
        p.m.log_calls = true;
        CpuInfo c = p.probe();
        EXPECT_EQ(c.has_cpuid, 0);
        EXPECT_EQ(c.cpu_class, k.cls);
        EXPECT_EQ(c.bios_fpu, k.fpu);
        EXPECT_EQ(c.fpu_present, k.fpu);
        EXPECT_STREQ(c.vendor, "Unbekannt");
        EXPECT_STREQ(c.brand, "Nicht gemeldet");
        EXPECT_EQ(c.family, 0);
        EXPECT_STREQ(cpu_legacy_name(c), k.name);
        // Even leaf 0 must stay unasked, since the instruction may not exist on such a processor.
        for (const auto& r : p.m.log) EXPECT_NE(r.kind, emu::CallRecord::CPUID);
    }
    // A class other than 3 or 4 falls through to the general name.
    CpuInfo odd{};
    odd.cpu_class = 5;
    EXPECT_STREQ(cpu_legacy_name(odd), "Legacy x86-Prozessor");
}

// Walks one record through the lookup order: exact stepping, then model, then family, then the
// built-in name.
TEST(CpuNames, CpuDatCascade) {
    TempCwd cwd;
    CpuInfo c{};
    c.has_cpuid = 1;
    std::strcpy(c.vendor, "GenuineIntel");
    c.family = 6;
    c.model = 158;
    c.stepping = 10;

    // Without a file cpu_db_name returns null; it has no fallback of its own, unlike
    // cpu_family_name.
    EXPECT_EQ(cpu_db_name(c), nullptr);
    cwd.write("CPU.DAT",
              "GenuineIntel:6:*:*     Intel P6-Nachfolger\n"
              "GenuineIntel:6:158:*   Intel Coffee Lake\n"
              "GenuineIntel:6:158:11  Intel Coffee Lake B0\n");
    // Stepping 10 has no line of its own (only 11 has), so the model line applies.
    EXPECT_STREQ(cpu_family_name(c), "Intel Coffee Lake");
    c.stepping = 11;
    EXPECT_STREQ(cpu_family_name(c), "Intel Coffee Lake B0");
    // Model 85 matches neither line for 158, which leaves the family line.
    c.model = 85;
    EXPECT_STREQ(cpu_family_name(c), "Intel P6-Nachfolger");
    c.family = 5;
    EXPECT_EQ(cpu_db_name(c), nullptr);
    EXPECT_STREQ(cpu_family_name(c), "Intel Pentium-Familie");

    CpuInfo l{};
    l.cpu_class = 3;
    EXPECT_STREQ(cpu_legacy_name(l), "80386-kompatibel");
    // Processors without CPUID are looked up as LEGACY plus their class. The family 0 line must
    // not be chosen, although the family in this record is also 0.
    cwd.write("CPU.DAT", "LEGACY:3  Intel 386DX\nGenuineIntel:0:*:*  nie\n");
    EXPECT_STREQ(cpu_legacy_name(l), "Intel 386DX");
    l.cpu_class = 4;
    EXPECT_STREQ(cpu_legacy_name(l), "80486-kompatibel");
}

TEST(CpuOutput, ScreenAndReportWithoutCpuid) {
    TempCwd cwd;
    CpuInfo c{};
    c.cpu_class = 4;
    c.bios_fpu = 1;
    c.fpu_present = 1;
    std::strcpy(c.vendor, "Unbekannt");
    std::strcpy(c.brand, "Nicht gemeldet");
    AttachedMachine a;
    show_cpu(c);
    EXPECT_EQ(a.out(),
              "\n"
              "CPU-INFORMATIONEN\n"
              "------------------------------------------------------------\n"
              "CPU-Datenbank     : Interne Ersatzdaten\n"
              "CPU-Takt          : Nicht vom BIOS gemeldet\n"
              "CPUID             : Nicht unterst\x81tzt\n"
              "Prozessor         : 80486-kompatibel\n"
              "CPU-Klasse        : 486\n"
              "FPU               : Vorhanden (laut BIOS)\n"
              "Erkennungsmethode : Legacy EFLAGS / BIOS\n"
              "\n");
    // fpu_present stays 1 on purpose: the page without CPUID prints its FPU line from bios_fpu.
    c.bios_fpu = 0;
    c.cpu_class = 3;
    EXPECT_EQ(report_text([&](FILE* f) { write_cpu(f, c); }),
              "------------------------------------------------------------\n"
              "PROZESSOR\n"
              "------------------------------------------------------------\n"
              "\n"
              "CPU-Datenbank     : Interne Ersatzdaten\n"
              "CPU-Takt          : Nicht vom BIOS gemeldet\n"
              "CPUID             : Nicht unterst\x81tzt\n"
              "Prozessor         : 80386-kompatibel\n"
              "CPU-Klasse        : 386\n"
              "FPU               : Nicht vom BIOS gemeldet\n"
              "Erkennungsmethode : Legacy EFLAGS / BIOS\n"
              "\n");
}

// The screen and the report word the clock differently: the report calls it the start clock.
TEST(CpuOutput, ScreenAndReportWithCpuidAndClock) {
    TempCwd cwd;
    CpuInfo c{};
    c.cpu_mhz = 233;
    c.has_cpuid = 1;
    std::strcpy(c.vendor, "GenuineIntel");
    std::strcpy(c.brand, "Nicht gemeldet");
    c.family = 5;
    c.model = 2;
    c.stepping = 5;
    AttachedMachine a;
    show_cpu(c);
    EXPECT_EQ(a.out(),
              "\n"
              "CPU-INFORMATIONEN\n"
              "------------------------------------------------------------\n"
              "CPU-Datenbank     : Interne Ersatzdaten\n"
              "CPU-Takt          : 233 MHz (BIOS/SMBIOS)\n"
              "CPUID             : Unterst\x81tzt\n"
              "Hersteller        : GenuineIntel\n"
              "Prozessor         : Intel Pentium-Familie\n"
              "Markenname        : Nicht gemeldet\n"
              "Familie           : 5\n"
              "Modell            : 2\n"
              "Stepping          : 5\n"
              "FPU               : Nicht gemeldet\n"
              "\n");
    // A CPU.DAT created while the program runs changes the status and the name.
    cwd.write("CPU.DAT", "GenuineIntel:5:2:*  Intel Pentium P54C\n");
    // The screen page above was printed with this flag at 0 and said "Nicht gemeldet"; the report
    // now shows the other wording.
    c.fpu_present = 1;
    EXPECT_EQ(report_text([&](FILE* f) { write_cpu(f, c); }),
              "------------------------------------------------------------\n"
              "PROZESSOR\n"
              "------------------------------------------------------------\n"
              "\n"
              "CPU-Datenbank     : Extern + integriert\n"
              "CPU-Takt          : 233 MHz (BIOS/SMBIOS-Starttakt)\n"
              "CPUID             : Unterst\x81tzt\n"
              "Hersteller        : GenuineIntel\n"
              "Prozessor         : Intel Pentium P54C\n"
              "Markenname        : Nicht gemeldet\n"
              "Familie           : 5\n"
              "Modell            : 2\n"
              "Stepping          : 5\n"
              "FPU               : Vorhanden\n"
              "\n");
}
