// The processor, legacy and Micro Channel pages on the bundled profiles.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sections/legacy/legacy.h"
#include "sections/mca/mca.h"
#include "sections/processor/cpu.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;

namespace {

// ORVSCAN_SOURCE_DIR must expand to a string literal, because it is joined to "/profiles/" by
// literal concatenation. The path therefore does not depend on the working directory.
std::string profile_dir(const char* name) { return std::string(ORVSCAN_SOURCE_DIR "/profiles/") + name; }

// Binary mode keeps the bytes as stored, so code page characters and line ends survive the copy. A
// file that can't be opened gives an empty string and no error. A wrong path therefore shows up
// only later, when an expected text fails to match.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Screen pages print this rule below the title only, report blocks above and below it. The
// expected texts are built accordingly.
const char* const SEP = "------------------------------------------------------------\n";

}  // namespace

// Follows one profile from loading through probing to the printed text, first as a screen page,
// then as a report block. Both outputs use the same McaInfo record, so differences between them
// come from the printing step.
TEST(BundledProfiles, Ps2Model80MicroChannelPageAndProcessor) {
    TempCwd cwd;
    // Puts the profile's adapter list where the name lookup finds it. Without it slot 4 (5137h)
    // would have no name, as the second half of the test shows.
    cwd.write("MCA.DAT", read_file(profile_dir("mca-ps2-model80") + "/MCA.DAT"));
    AttachedMachine a;
    // Has to come before the probes. They take no machine argument and read whatever the attached
    // machine answers at that moment.
    emu::load_profile(profile_dir("mca-ps2-model80"), a.m);
    McaInfo mi;
    probe_mca(mi);
    CpuInfo c;
    probe_cpu(c);
    // The page is compared as a whole, so earlier output must not be left in the buffer.
    a.con.clear_output();
    show_mca(mi);
    // The escapes are code page 437 bytes: 81h is ü and 84h is ä. A hex escape takes in all hex
    // digits that follow it, so a text where a letter from a to f comes next needs a split
    // literal. Four slots are readable but three adapters are counted, because slot 3 reads as ID
    // FFFFh. IDs are stored low byte first: FF DD gives DDFFh.
    EXPECT_EQ(a.out(), std::string("\nMICRO-CHANNEL-ARCHITEKTUR\n") + SEP +
                           "BIOS-Modell       : F8h\n"
                           "BIOS-Untermodell  : 00h\n"
                           "BIOS Revision     : 00h\n"
                           "Merkmalsbyte 1    : 76h\n"
                           "MCA               : Vorhanden\n"
                           "POS-BIOS-Zugriff  : Verf\x81gbar\n"
                           "POS-Basisadresse  : 0100h\n"
                           "Lesbare Steckpl\x84tze : 4\n"
                           "Gefundene Adapter : 3\n"
                           "Adapter-Datenbank : Intern + MCA.DAT\n"
                           "\n"
                           "MCA-ADAPTER\n" +
                           SEP +
                           "\nSteckplatz 1\n"
                           "  Adapter ID       : DDFFh\n"
                           "  Adapter          : IBM ESDI Fixed Disk Controller\n"
                           "  POS-Register     : FF DD 5D 20 00 00 00 00\n"
                           "  Adapter aktiv    : Aktiviert\n"
                           "\n"
                           "  ESDI-KONFIGURATION\n"
                           "  ----------------------------------------------------------\n"
                           "  E/A-Bereich       : 3510h-3517h\n"
                           "  IRQ               : 14\n"
                           "  DMA-Arbitrierung  : Stufe 7\n"
                           "  DMA-Burst-L\x84nge   : 16-Wort-Burst\n"
                           "  Fairness-Modus    : Ein\n"
                           "\nSteckplatz 2\n"
                           "  Adapter ID       : 6FC0h\n"
                           "  Adapter          : WD EtherCard PLUS/A (WD8003E/A or WD8003ET/A)\n"
                           "  POS-Register     : C0 6F 07 CB C9 02 00 00\n"
                           "  Adapter aktiv    : Aktiviert\n"
                           "\n"
                           "  ETHERNET-KONFIGURATION\n"
                           "  ----------------------------------------------------------\n"
                           "  E/A-Bereich       : 0260h-027Fh\n"
                           "  Gemeinsamer RAM   : C8000h-CBFFFh (16 KB)\n"
                           "  BIOS ROM          : C8000h-CFFFFh (32 KB)\n"
                           "  IRQ               : 10\n"
                           "\nSteckplatz 3\n"
                           "  Adapter ID       : FFFFh\n"
                           "  Status           : Leer\n"
                           "\nSteckplatz 4\n"
                           "  Adapter ID       : 5137h\n"
                           "  Adapter          : Beispiel-Speichererweiterung/A\n"
                           "  POS-Register     : 37 51 01 00 00 00 00 00\n"
                           "  Adapter aktiv    : Aktiviert\n"
                           "\nHINWEIS: POS-Register wurden nur gelesen.\n"
                           "      Es wurden keine MCA-Konfigurationswerte ge\x84ndert.\n\n");

    // The record is not probed again after the file is gone. That the database line and the name
    // in slot 4 still change shows that names are looked up while printing, not while probing.
    cwd.remove("MCA.DAT");
    const std::string rep = report_text([&](FILE* f) { write_mca(f, mi); });
    EXPECT_NE(rep.find("Adapter-Datenbank : Interne Ersatzdaten\n"), std::string::npos);
    // The report indents slot lines by one blank, the screen by two, so this text would not match
    // the screen page.
    EXPECT_NE(rep.find("\nSteckplatz 4\n Adapter ID       : 5137h\n Adapter          : Unbekannter MCA-Adapter\n"),
              std::string::npos);

    // Without CPUID the page below shows a processor class and the detection method in place of
    // vendor, family, model and stepping.
    EXPECT_EQ(c.has_cpuid, 0);
    EXPECT_EQ(report_text([&](FILE* f) { write_cpu(f, c); }),
              std::string(SEP) + "PROZESSOR\n" + SEP + "\n" +
                  "CPU-Datenbank     : Interne Ersatzdaten\n"
                  "CPU-Takt          : Nicht vom BIOS gemeldet\n"
                  "CPUID             : Nicht unterst\x81tzt\n"
                  "Prozessor         : 80386-kompatibel\n"
                  "CPU-Klasse        : 386\n"
                  "FPU               : Nicht vom BIOS gemeldet\n"
                  "Erkennungsmethode : Legacy EFLAGS / BIOS\n\n");
}

// Runs three probes on one machine before printing anything, then checks each page separately. The
// processor and legacy pages are searched for fragments, while the Micro Channel page must match
// completely.
TEST(BundledProfiles, At486WithLpt4AndCoprocessor) {
    TempCwd cwd;
    AttachedMachine a;
    emu::load_profile(profile_dir("cpu-486-lpt4"), a.m);
    CpuInfo c;
    probe_cpu(c);
    LegacyInfo l;
    probe_legacy(l);
    McaInfo mi;
    probe_mca(mi);
    a.con.clear_output();
    show_cpu(c);
    // The page is added to the failure message because a failed find would otherwise report only
    // two positions.
    EXPECT_NE(a.out().find("CPUID             : Nicht unterst\x81tzt\n"
                           "Prozessor         : 80486-kompatibel\n"
                           "CPU-Klasse        : 486\n"
                           "FPU               : Vorhanden (laut BIOS)\n"),
              std::string::npos)
        << a.out();
    a.con.clear_output();
    show_legacy(l);
    // The word at 40:0E is the fourth printer port entry of the BIOS data area. The same value
    // must appear again as LPT4 further down.
    EXPECT_NE(a.out().find("BDA 40:0E        : 03BCh\n\nSERIELLE ANSCHL\x9ASSE\n"), std::string::npos);
    // A gap does not move later entries up: COM2 is missing, yet 03E8h stays COM3.
    EXPECT_NE(a.out().find("Vom BIOS gemeldet : 2\n"
                           "COM1              : 03F8h\n"
                           "COM2              : Nicht gemeldet\n"
                           "COM3              : 03E8h\n"
                           "COM4              : Nicht gemeldet\n"),
              std::string::npos);
    // The count says 2 although three addresses are listed, so it must not be replaced by the
    // number of lines that carry an address.
    EXPECT_NE(a.out().find("Vom BIOS gemeldet : 2\n"
                           "LPT1              : 0378h\n"
                           "LPT2              : 0278h\n"
                           "LPT3              : Nicht gemeldet\n"
                           "LPT4              : 03BCh\n\n"),
              std::string::npos);
    a.con.clear_output();
    show_mca(mi);
    // Feature byte 70h lacks bit 1 (02h), the Micro Channel flag that 76h has. The page ends right
    // after the negative result, with no POS lines.
    EXPECT_EQ(a.out(), std::string("\nMICRO-CHANNEL-ARCHITEKTUR\n") + SEP +
                           "BIOS-Modell       : FCh\n"
                           "BIOS-Untermodell  : 01h\n"
                           "BIOS Revision     : 00h\n"
                           "Merkmalsbyte 1    : 70h\n"
                           "MCA               : Nicht erkannt\n\n");
}

// Each block has its own machine, which is gone before the next one is attached, so no answers
// carry over.
TEST(BundledProfiles, ProcessorsWithCpuid) {
    TempCwd cwd;
    {
        AttachedMachine a;
        emu::load_profile(profile_dir("cpu-modern-brand-spaces"), a.m);
        CpuInfo c;
        probe_cpu(c);
        // Set by hand after the probe, which would otherwise decide the value, to get the clock
        // line with a number.
        c.cpu_mhz = 3200;
        a.con.clear_output();
        show_cpu(c);
        // Model 158 is 9Eh: extended model 9 times 16 plus base model 14. The base field alone
        // ends at 15. The brand text must begin right after the column, without leading blanks.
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
        emu::load_profile(profile_dir("cpu-pentium-nobrand"), a.m);
        CpuInfo c;
        probe_cpu(c);
        McaInfo mi;
        probe_mca(mi);
        // A missing brand string keeps its line and reads "Nicht gemeldet".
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
        // Without the system configuration table there is no model or feature byte to show, so
        // these lines are left out and only the two status lines remain.
        EXPECT_EQ(report_text([&](FILE* f) { write_mca(f, mi); }),
                  std::string(SEP) + "MICRO-CHANNEL-ARCHITEKTUR\n" + SEP + "\n" +
                      "Systemkonfig.-BIOS : Nicht unterst\x81tzt\n"
                      "MCA               : Nicht erkannt\n\n");
    }
}
