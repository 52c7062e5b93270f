// The legacy page on the bundled AT-class machine, with its processor and Micro Channel answer.
#include <gtest/gtest.h>

#include <string>

#include "sections/legacy/legacy.h"
#include "sections/mca/mca.h"
#include "sections/processor/cpu.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::TempCwd;

namespace {

std::string profile_dir(const char* name) { return testing_support::bundled_profile(name); }

const char* const SEP = "------------------------------------------------------------\n";

}  // namespace

// The profile has to be loaded before the three probes, which read the attached machine. The pages
// are then printed from the filled records.
TEST(BundledProfiles, At486WithLpt4AndCoprocessor) {
    TempCwd cwd;
    AttachedMachine a;
    profile::load_profile(profile_dir("cpu-486-lpt4"), a.m);
    CpuInfo c;
    probe_cpu(c);
    LegacyInfo l;
    probe_legacy(l);
    McaInfo mi;
    probe_mca(mi);
    // Output accumulates, so it is cleared before each page; otherwise a match could come from an
    // earlier one.
    a.con.clear_output();
    show_cpu(c);
    EXPECT_NE(a.out().find("CPUID             : Nicht unterst\x81tzt\n"
                           "Prozessor         : 80486-kompatibel\n"
                           "CPU-Klasse        : 486\n"
                           "FPU               : Vorhanden (laut BIOS)\n"),
              std::string::npos)
        << a.out();
    a.con.clear_output();
    show_legacy(l);
    // The serial section follows directly, so the word 03BCh was taken as a port and no EBDA lines
    // were printed.
    EXPECT_NE(a.out().find("BDA 40:0E        : 03BCh\n\nSERIELLE ANSCHL\x9ASSE\n"), std::string::npos);
    // The count covers filled slots only, and an empty slot does not shift the later ones: 03E8h
    // stays COM3.
    EXPECT_NE(a.out().find("Vom BIOS gemeldet : 2\n"
                           "COM1              : 03F8h\n"
                           "COM2              : Nicht gemeldet\n"
                           "COM3              : 03E8h\n"
                           "COM4              : Nicht gemeldet\n"),
              std::string::npos);
    // Three ports are listed but 2 are counted, because LPT4 comes from the word at 40:0E and is
    // left out of the count.
    EXPECT_NE(a.out().find("Vom BIOS gemeldet : 2\n"
                           "LPT1              : 0378h\n"
                           "LPT2              : 0278h\n"
                           "LPT3              : Nicht gemeldet\n"
                           "LPT4              : 03BCh\n\n"),
              std::string::npos);
    a.con.clear_output();
    show_mca(mi);
    // This page is compared as a whole, so an extra or missing line fails too.
    EXPECT_EQ(a.out(), std::string("\nMICRO-CHANNEL-ARCHITEKTUR\n") + SEP +
                           "BIOS-Modell       : FCh\n"
                           "BIOS-Untermodell  : 01h\n"
                           "BIOS Revision     : 00h\n"
                           "Merkmalsbyte 1    : 70h\n"
                           "MCA               : Nicht erkannt\n\n");
}
