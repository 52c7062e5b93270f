// The Micro Channel page on the bundled PS/2-like machine, with its processor.
#include <gtest/gtest.h>

#include <string>

#include "sections/mca/mca.h"
#include "sections/processor/cpu.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;

namespace {

using testing_support::read_file;

// Leaves the location of the profiles to the test harness, so this file needs no path of its own.
std::string profile_dir(const char* name) { return testing_support::bundled_profile(name); }

// Stands below the title on the screen and on both sides of it in the report.
const char* const SEP = "------------------------------------------------------------\n";

}  // namespace

// Checks the chain of loading, probing and printing on one machine. The adapter page is printed
// twice from one record, with and without MCA.DAT, to separate what the probe stores from what is
// looked up during output.
TEST(BundledProfiles, Ps2Model80MicroChannelPageAndProcessor) {
    TempCwd cwd;
    // Must be in place before show_mca, which reports "Intern + MCA.DAT" and takes the name for
    // 5137h from it.
    cwd.write("MCA.DAT", read_file(profile_dir("mca-ps2-model80") + "/MCA.DAT"));
    AttachedMachine a;
    // The probes below get only a record to fill. Their input is the attached machine, so its
    // state has to be complete by now.
    profile::load_profile(profile_dir("mca-ps2-model80"), a.m);
    McaInfo mi;
    probe_mca(mi);
    CpuInfo c;
    probe_cpu(c);
    // Needed for the exact comparison, which would also see text printed before the page.
    a.con.clear_output();
    show_mca(mi);
    // Slot 2 shows how the bytes reach the text: C0 6F is ID 6FC0h, and 07h in the third byte
    // gives both the enabled state (bit 0) and the I/O base 0260h. Slot 3 counts as readable but
    // not as an adapter, hence 4 and 3 in the head.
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

    // From here on the built-in names are the only source, while the probed record stays as it
    // was.
    cwd.remove("MCA.DAT");
    const std::string rep = report_text([&](FILE* f) { write_mca(f, mi); });
    EXPECT_NE(rep.find("Adapter-Datenbank : Interne Ersatzdaten\n"), std::string::npos);
    // ID 5137h is still known from the record, but its name is not, so the fallback text appears.
    // The single blank before each line is the report's indentation.
    EXPECT_NE(rep.find("\nSteckplatz 4\n Adapter ID       : 5137h\n Adapter          : Unbekannter MCA-Adapter\n"),
              std::string::npos);

    // Decides the form of the block below: no vendor, family or stepping lines, but a class and
    // the method of detection.
    EXPECT_EQ(c.has_cpuid, 0);
    // Clock and FPU lines are printed even when the BIOS reports nothing about them.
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
