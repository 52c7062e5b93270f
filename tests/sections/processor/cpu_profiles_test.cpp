// The processor page on the bundled machines with CPUID.
#include <gtest/gtest.h>

#include <string>

#include "sections/processor/cpu.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;

namespace {

// Resolves a bundled profile by its short name through the shared harness.
std::string profile_dir(const char* name) { return testing_support::bundled_profile(name); }

const char* const SEP = "------------------------------------------------------------\n";

}  // namespace

// Each block builds its own machine, and the first is destroyed before the second exists, so no
// leaf carries over. The first block checks the screen page, the second the report sections.
TEST(BundledProfiles, ProcessorsWithCpuid) {
    // The pages look up CPU.DAT in the working directory. An empty one keeps the status line at
    // "Interne Ersatzdaten" and the names built in.
    TempCwd cwd;
    {
        AttachedMachine a;
        profile::load_profile(profile_dir("cpu-modern-brand-spaces"), a.m);
        CpuInfo c;
        probe_cpu(c);
        // The clock is not taken from CPUID. It is set after the probe, because probe_cpu resets
        // the field to 0.
        c.cpu_mhz = 3200;
        // Drops anything printed while loading and probing, so that a.out() holds the page alone.
        a.con.clear_output();
        show_cpu(c);
        // \x81 is the u-umlaut in the DOS code page; the escape stops before "tzt" because t is no
        // hex digit.
        EXPECT_EQ(a.out(), std::string("\nCPU-INFORMATIONEN\n") + SEP +
                               "CPU-Datenbank     : Interne Ersatzdaten\n"
                               "CPU-Takt          : 3200 MHz (BIOS/SMBIOS)\n"
                               "CPUID             : Unterst\x81tzt\n"
                               "Hersteller        : GenuineIntel\n"
                               "Prozessor         : Intel Familie-6-Prozessor\n"
                               "Markenname        : Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
                               "Familie           : 6\n"
                               "Modell            : 158\n"
                               "Stepping          : 10\n"
                               "FPU               : Vorhanden\n"
                               "\n");
    }
    {
        AttachedMachine a;
        profile::load_profile(profile_dir("cpu-pentium-nobrand"), a.m);
        CpuInfo c;
        probe_cpu(c);
        McaInfo mi;
        probe_mca(mi);
        // No clock is filled in here, so the 0 left by the probe prints as "Nicht vom BIOS
        // gemeldet".
        EXPECT_EQ(report_text([&](FILE* f) { write_cpu(f, c); }),
                  std::string(SEP) + "PROZESSOR\n" + SEP + "\n" +
                      "CPU-Datenbank     : Interne Ersatzdaten\n"
                      "CPU-Takt          : Nicht vom BIOS gemeldet\n"
                      "CPUID             : Unterst\x81tzt\n"
                      "Hersteller        : GenuineIntel\n"
                      "Prozessor         : Intel Pentium-Familie\n"
                      "Markenname        : Nicht gemeldet\n"
                      "Familie           : 5\n"
                      "Modell            : 2\n"
                      "Stepping          : 5\n"
                      "FPU               : Vorhanden\n\n");
        // A machine without Micro Channel still gets a complete section with both negative
        // answers.
        EXPECT_EQ(report_text([&](FILE* f) { write_mca(f, mi); }),
                  std::string(SEP) + "MICRO-CHANNEL-ARCHITEKTUR\n" + SEP + "\n" +
                      "Systemkonfig.-BIOS : Nicht unterst\x81tzt\n"
                      "MCA               : Nicht erkannt\n\n");
    }
}
