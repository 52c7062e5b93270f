// A whole report, byte for byte, for a bundled machine: the header and
// footer, every block in the report's own order, written out here from the
// lines the sections define, with the machine's recorded values.
#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "report/report.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::TempCwd;

namespace {

// Both rules are 60 characters plus the line end, so blocks can join them to a title without
// adding a newline.
const std::string SEP = std::string(60, '-') + "\n";
const std::string RULE = std::string(60, '=') + "\n";

std::string block_head(const char* title) { return SEP + title + "\n" + SEP + "\n"; }

// DOSBox 0.74 with DOS 5.00 and an XMS driver: no PCI BIOS, no SMBIOS, no
// PnP BIOS, no Micro Channel.
std::string dosbox_report() {
    // Lines end in a bare \n here because the text is compared as the section writers produce it,
    // before any DOS line ends are added.
    std::string r;
    r += RULE + "ORVENDAL HARDWARE PROBE\nSystemdiagnosebericht\n" + RULE + "\n";
    r += "Version: 1.1\nPlattform : DOS\nStand: 1.1 DE\n\n";

    r += block_head("SYSTEM");
    // The comparison covers every space, and label widths differ between sections: the colon
    // stands in column 18 here but in column 19 in the BIOS lines that follow.
    r += "Betriebssystem   : DOS 5.00\n"
         "Plattform        : DOS\n\n";
    r += "BIOS-Hersteller   : IBM\n"
         "BIOS-Datum        : 01/01/92\n"
         "Maschinen-ID-Byte : FCh\n"
         "Herstellerkennung : ROM-Signatur\n"
         "BIOS-Datenbank    : Interne Ersatzdaten\n";
    // The database line has already ended, so these two newlines leave two blank lines before the
    // next block. The blocks up to the classic hardware one close the same way, while the
    // processor, memory and diagnosis blocks leave only one.
    r += "\n\n";

    r += block_head("SMBIOS / DMI");
    r += "SMBIOS            : Nicht erkannt\n\n";
    r += "\n";

    r += block_head("PCI / ERWEITERUNGSBUS");
    r += "PCI BIOS          : Nicht erkannt\n"
         "Direkte PCI-Abfrage   : Noch nicht implementiert\n\n";
    r += "\n";

    r += block_head("MICRO-CHANNEL-ARCHITEKTUR");
    // Bit 1 of the first feature byte marks a Micro Channel machine. In 70h (0111 0000b) it is
    // clear, which agrees with the last line.
    r += "BIOS-Modell       : FCh\n"
         "BIOS-Untermodell  : 00h\n"
         "BIOS Revision     : 01h\n"
         "Merkmalsbyte 1    : 70h\n"
         "MCA               : Nicht erkannt\n\n";
    r += "\n";

    r += block_head("ISA / KLASSISCHER BUS");
    // The literal is split after \x81 because a hex escape takes in every hex digit that follows,
    // and the c of the next word would count as one.
    r += "ISA-Kompatibilit\x84t : Nicht erkannt\n"
         "Erkennungsquelle  : Kein Br\x81" "ckennachweis\n";
    // This subheading has no rule above it but a blank line below it; the subheadings of the next
    // block go straight from the rule to their values.
    r += "\nPLUG-AND-PLAY-BIOS\n" + SEP + "\n";
    r += "PnP-Datenbank     : Interne Ersatzdaten\n"
         "PnP BIOS          : Nicht erkannt\n\n";
    r += "\n";

    r += block_head("KLASSISCHE PC-HARDWARE / ANSCHL\x9A" "SSE");
    r += "BIOS-DATENBEREICH\n" + SEP;
    // These are values recorded in the profile, so even the timer ticks are constant; a running
    // counter would make the comparison fail.
    r += "Ausstattungswort  : D426h\n"
         "Konvention. RAM   : 640 KB\n"
         "Festplatten       : 2\n"
         "Bildschirmmodus   : 03h\n"
         "Textspalten       : 80\n"
         "Tastatur-Flags    : 00h\n"
         "BIOS-Timer-Ticks  : 575489\n"
         "BDA 40:0E        : 0000h\n\n";
    r += "SERIELLE ANSCHL\x9A" "SSE\n" + SEP;
    r += "Vom BIOS gemeldet : 2\n"
         "COM1              : 03F8h\n"
         "COM2              : 02F8h\n"
         "COM3              : Nicht gemeldet\n"
         "COM4              : Nicht gemeldet\n\n";
    r += "PARALLELE ANSCHL\x9A" "SSE\n" + SEP;
    r += "Vom BIOS gemeldet : 1\n"
         "LPT1              : 0378h\n"
         "LPT2              : Nicht gemeldet\n"
         "LPT3              : Nicht gemeldet\n\n";
    r += "INTERRUPT-CONTROLLER\n" + SEP;
    // A set bit blocks its IRQ: F8h (1111 1000b) leaves IRQ 0 to 2 open, and ECh (1110 1100b)
    // leaves IRQ 8, 9 and 12 open.
    r += "Master PIC IMR    : F8h\n"
         "Slave PIC IMR     : ECh\n"
         "IMR-Bedeutung     : Gesetztes Bit = zugeh\x94riger IRQ gesperrt\n\n";
    r += "8042-TASTATURCONTROLLER\n" + SEP;
    // 1Ch is 0001 1100b: bits 0 and 1 are clear, so both buffers are empty, and bit 2, the system
    // flag, is set.
    r += "Status Port 64h   : 1Ch\n"
         "Ausgabepuffer     : Leer\n"
         "Eingabepuffer     : Leer\n"
         "System-Flag       : Gesetzt\n\n";
    r += "STANDARD-E/A-BELEGUNG DES PC/AT\n" + SEP;
    r += "DMA-Controller 1  : 0000h-000Fh\n"
         "Master PIC        : 0020h-0021h\n"
         "PIT 8253/8254     : 0040h-0043h\n"
         "8042 Controller   : 0060h / 0064h\n"
         "RTC / CMOS        : 0070h-0071h\n"
         "DMA-Seitenregister : 0080h-008Fh\n"
         "Slave PIC         : 00A0h-00A1h\n"
         "DMA-Controller 2  : 00C0h-00DEh\n\n";
    r += "HINWEIS: Die E/A-Belegung entspricht dem PC/AT-Standard und\n"
         "      belegt nicht, dass jeder Controller oder Anschluss\n"
         "      physisch vorhanden ist.\n"
         "HINWEIS: CMOS-, DMA- und Tastaturdatenregister bleiben unber\x81hrt.\n\n";
    r += "\n";

    r += block_head("PROZESSOR");
    r += "CPU-Datenbank     : Interne Ersatzdaten\n"
         "CPU-Takt          : Nicht vom BIOS gemeldet\n"
         "CPUID             : Unterst\x81tzt\n"
         "Hersteller        : GenuineIntel\n"
         "Prozessor         : Intel 80486-Familie\n"
         "Markenname        : Nicht gemeldet\n"
         "Familie           : 4\n"
         "Modell            : 0\n"
         "Stepping          : 2\n"
         "FPU               : Vorhanden\n\n";

    r += block_head("SPEICHER");
    // The megabyte figure is cut off, not rounded: 15168 / 1024 = 14.8, shown as 14.
    r += "Konvention. RAM  : 640 KB\n"
         "BIOS-Erweit.-RAM : Nicht gemeldet\n"
         "XMS-Manager      : Vorhanden\n"
         "XMS Version      : 3.00\n"
         "HMA              : Nicht gemeldet\n"
         "XMS frei gesamt  : 15168 KB  (ca. 14 MB)\n"
         "Gr\x94\xE1ter XMS-Block : 15168 KB  (ca. 14 MB)\n"
         "\n"
         "HINWEIS: XMS-Werte zeigen den momentan verf\x81gbaren XMS-Speicher,\n"
         "      nicht unbedingt den gesamten physisch installierten RAM.\n\n";

    r += block_head("DIAGNOSE");
    // The single hint counted here follows from the memory block, where the BIOS reports no
    // extended memory while the XMS manager has 15168 KB free. A change to either value has to be
    // carried into this block too.
    r += "Fehler :   0\n"
         "Warnungen : 0\n"
         "Hinweise :  1\n"
         "\n[HINWEIS]\n"
         "BIOS INT 15h/88h meldete keinen Erweiterungsspeicher,\n"
         "ein XMS-Manager ist jedoch vorhanden und meldet freien Speicher.\n"
         "Dies kann bei Speicherverwaltung \x81" "ber XMS auftreten.\n"
         "\n"
         "Orvendal Hardware Probe \x84ndert keine Systemeinstellungen.\n"
         "Diagnose- und Hinweisfunktionen verwenden nur Lesezugriffe.\n\n";

    r += RULE + "BERICHTSENDE\n" + RULE;
    return r;
}

}  // namespace

TEST(ReportContents, DosboxWholeReport) {
    // Must precede program_start: without database files the BIOS, PnP and CPU lines name the
    // built-in substitute data.
    TempCwd cwd;  // no database files
    AttachedMachine am;
    // The profile has to be in the machine before program_start takes the snapshot that the report
    // is written from.
    profile::load_profile(testing_support::bundled_profile("dosbox"), am.m);
    const Snapshot& s = program_start();
    EXPECT_EQ(testing_support::report_text([&](FILE* f) { write_report_contents(f, s); }), dosbox_report());
}
