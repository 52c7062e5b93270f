// Menu entries 1, 3 and 8 on the bundled machines, with the whole start-up
// snapshot taken the way the program takes it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "snapshot/snapshot.h"
#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"
#include "sections/memory/memory.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;

namespace {

// Runs the complete path from a bundled profile to the finished text. Each test attaches a
// machine, loads a profile into it, takes one snapshot with probe_all() and hands parts of that
// snapshot to the page and report writers. The order matters: the probes read the attached
// machine, so the profile has to be loaded before the snapshot is taken. The expected texts are
// compared byte for byte, except in the QEMU test, which mainly compares snapshot fields with the
// values found in a dmidecode listing.
const std::string SEP = std::string(60, '-') + "\n";
const std::string PROFILES = ORVSCAN_SOURCE_DIR "/profiles/";

Snapshot probe_all() {
    Snapshot s;
    gather_snapshot(s);
    return s;
}

// Begins with the blank line that separates the note from the values above it, so the expected
// bodies below stop right after their last value line.
const std::string MEMORY_NOTE =
    "\n"
    "HINWEIS: XMS-Werte zeigen den momentan verf\x81gbaren XMS-Speicher,\n"
    "      nicht unbedingt den gesamten physisch installierten RAM.\n";

TEST(ProfilePages, AmiWithSmbios23) {
    // The test later writes a BIOS.DAT under the name the BIOS probe looks for in the current
    // directory; a temporary one keeps that file away from other tests and makes sure that none is
    // found at first.
    TempCwd cwd;
    AttachedMachine am;
    profile::load_profile(PROFILES + "ami-smbios23", am.m);
    Snapshot s = probe_all();
    // The processor speed does not appear in the text expected below, so it is checked in the
    // snapshot itself.
    EXPECT_EQ(s.smbios.cpu_mhz, 450);

    // One call prints three pages in a row: system, BIOS and SMBIOS. The expected text therefore
    // has three headings.
    show_system(s.sys, s.bios, s.smbios);
    EXPECT_EQ(am.out(), "\nSYSTEMINFORMATIONEN\n" + SEP +
                            "Betriebssystem   : DOS 6.22\n"
                            "Plattform        : DOS\n"
                            "\n"
                            "\nBIOS-INFORMATIONEN\n" + SEP +
                            "BIOS-Hersteller   : American Megatrends\n"
                            "BIOS-Datum        : 11/05/98\n"
                            "Maschinen-ID-Byte : FCh\n"
                            "Herstellerkennung : ROM-Signatur\n"
                            "BIOS-Datenbank    : Interne Ersatzdaten\n"
                            "\n"
                            "\nSMBIOS- / DMI-INFORMATIONEN\n" + SEP +
                            "SMBIOS            : Vorhanden\n"
                            "SMBIOS Version    : 2.3\n"
                            "Pr\x81" "fsumme         : G\x81ltig\n"
                            "Tabellenadresse   : 000F0450h\n"
                            "Tabellenl\x84nge     : 347 Byte\n"
                            "Strukturen        : 7\n"
                            "Tabellenzugriff   : Verf\x81gbar\n"
                            "\nSYSTEM\n"
                            "Hersteller        : Orvendal Rechnerbau\n"
                            "Produktname       : Werkbank 440\n"
                            "Systemversion     : 1.02\n"
                            "\nHAUPTPLATINE\n"
                            "Hersteller        : Orvendal Rechnerbau\n"
                            "Produkt           : OR-440DX\n"
                            "Platinenversion   : REV 1.xx\n"
                            "\nBIOS (SMBIOS)\n"
                            "Hersteller        : American Megatrends Inc.\n"
                            "Version           : 0401\n"
                            "Freigabedatum     : 11/05/1998\n"
                            "\nGEH\x8EUSE\n"
                            "Hersteller        : Orvendal Rechnerbau\n"
                            "Typ               : Mini Tower\n"
                            "Version           : Midi 2\n"
                            "\n"
                            "\n");

    // Output accumulates on the console; without clearing it, the comparison below would also see
    // the three pages printed above.
    am.con.clear_output();
    show_memory(s.sys);
    // MB figures are cut, not rounded: 63424 / 1024 is 61.9 and prints as 61, and 61376 / 1024 is
    // 59.9 and prints as 59.
    EXPECT_EQ(am.out(), "\nSPEICHERINFORMATIONEN\n" + SEP +
                            "Konvention. RAM  : 639 KB\n"
                            "BIOS-Erweit.-RAM : 64512 KB  (ca. 63 MB)\n"
                            "XMS-Manager      : Vorhanden\n"
                            "XMS Version      : 3.00\n"
                            "HMA              : Unterst\x81tzt\n"
                            "XMS frei gesamt  : 63424 KB  (ca. 61 MB)\n"
                            "Gr\x94\xE1ter XMS-Block : 61376 KB  (ca. 59 MB)\n" +
                            MEMORY_NOTE + "\n");

    // The key joins a vendor code and the machine ID byte, here FC, matching the FCh shown on the
    // page above. The rest of the line is the text reported as the hit.
    cwd.write("BIOS.DAT", "; Rechner\nAMI:FC   Werkbank 440 mit AMI-BIOS\n");
    BiosInfo b;
    // The snapshot was taken before BIOS.DAT existed and still says that only internal data was
    // used, so the BIOS has to be probed again into a fresh record.
    probe_bios(b);
    EXPECT_EQ(report_text([&](FILE* f) { write_bios(f, b); }),
              "BIOS-Hersteller   : American Megatrends\n"
              "BIOS-Datum        : 11/05/98\n"
              "Maschinen-ID-Byte : FCh\n"
              "Herstellerkennung : ROM-Signatur\n"
              "BIOS-Datenbank    : Extern + integriert\n"
              "Datenbanktreffer  : Werkbank 440 mit AMI-BIOS\n");
}

TEST(ProfilePages, PhoenixTableAboveOneMegabyteAndTheMemoryHint) {
    AttachedMachine am;
    profile::load_profile(PROFILES + "phoenix-smbios-high", am.m);
    Snapshot s = probe_all();
    // The table lies at 0FFF0000h, far above the first megabyte that real-mode code can address.
    // Version, length and structure count are still printed, but the block ends after the access
    // line: no manufacturer, board or chassis details follow, unlike for a table that can be read.
    EXPECT_EQ(report_text([&](FILE* f) { write_smbios(f, s.smbios); }),
              SEP + "SMBIOS / DMI\n" + SEP + "\n" +
                  "SMBIOS            : Vorhanden\n"
                  "SMBIOS Version    : 2.4\n"
                  "Pr\x81" "fsumme         : G\x81ltig\n"
                  "Tabellenadresse   : 0FFF0000h\n"
                  "Tabellenl\x84nge     : 786 Byte\n"
                  "Strukturen        : 38\n"
                  "Tabellenzugriff   : Oberhalb der DOS-Real-Mode-Grenze\n\n");
    EXPECT_EQ(report_text([&](FILE* f) { write_system(f, s.sys); }),
              SEP + "SYSTEM\n" + SEP + "\nBetriebssystem   : DOS 7.10\nPlattform        : DOS\n\n");

    // Exercises the hint rule with probed values instead of a hand-made record: this machine's
    // BIOS reports no extended memory while its XMS driver reports some free.
    show_diagnostics(s.sys);
    EXPECT_EQ(am.out(), "\nDIAGNOSE\n" + SEP +
                            "Fehler   : 0\n"
                            "Warnungen : 0\n"
                            "Hinweise : 1\n"
                            "\n"
                            "[HINWEIS]\n"
                            "BIOS INT 15h/88h meldete keinen Erweiterungsspeicher,\n"
                            "ein XMS-Manager ist jedoch vorhanden und meldet freien Speicher.\n"
                            "Dies kann bei Speicherverwaltung \x81" "ber XMS auftreten.\n"
                            "\n"
                            "Orvendal Hardware Probe f\x81hrt nur lesende Diagnosen durch.\n"
                            "Es werden keine Systemeinstellungen ge\x84ndert.\n"
                            "\n");
}

TEST(ProfilePages, AwardWithoutSmbiosOrXms) {
    AttachedMachine am;
    profile::load_profile(PROFILES + "award-486-nosmbios", am.m);
    Snapshot s = probe_all();
    EXPECT_STREQ(s.bios.vendor, "Award Software");
    // Both pages are collected before the single comparison, so this also fixes how they join: the
    // SMBIOS page shrinks to one line and the memory page follows with its own leading blank line.
    show_smbios(s.smbios);
    show_memory(s.sys);
    EXPECT_EQ(am.out(), "\nSMBIOS- / DMI-INFORMATIONEN\n" + SEP + "SMBIOS            : Nicht erkannt\n\n" +
                            "\nSPEICHERINFORMATIONEN\n" + SEP +
                            "Konvention. RAM  : 640 KB\n"
                            "BIOS-Erweit.-RAM : 15360 KB  (ca. 15 MB)\n"
                            "XMS-Manager      : Nicht erkannt\n" +
                            MEMORY_NOTE + "\n");
    EXPECT_EQ(report_text([&](FILE* f) { write_system(f, s.sys); }),
              SEP + "SYSTEM\n" + SEP + "\nBetriebssystem   : DOS 5.00\nPlattform        : DOS\n\n");
}

TEST(ProfilePages, CompaqXmsQueryFails) {
    AttachedMachine am;
    profile::load_profile(PROFILES + "compaq-xms-a0", am.m);
    Snapshot s = probe_all();
    EXPECT_EQ(report_text([&](FILE* f) { write_memory(f, s.sys); }),
              SEP + "SPEICHER\n" + SEP + "\n" +
                  "Konvention. RAM  : 640 KB\n"
                  "BIOS-Erweit.-RAM : Nicht gemeldet\n"
                  "XMS-Manager      : Vorhanden\n"
                  "XMS Version      : 2.00\n"
                  "HMA              : Nicht gemeldet\n"
                  "Freier XMS-Speicher : Abfrage fehlgeschlagen (Fehler A0h)\n"
                  "\n"
                  "HINWEIS: XMS-Werte zeigen den momentan verf\x81gbaren XMS-Speicher,\n"
                  "      nicht unbedingt den gesamten physisch installierten RAM.\n\n");
    // The BIOS is silent and a driver is present, but the free query failed. Without a confirmed
    // amount of free XMS memory the hint must stay off.
    EXPECT_EQ(memory_hint_holds(s.sys), 0);
    EXPECT_STREQ(s.bios.vendor, "Compaq");
}

// The QEMU capture against dmidecode's decoding of the same memory image.
std::string slurp(const std::string& path) {
    // A file that cannot be opened is not an error here: nothing is copied and the result is an
    // empty string, which the QEMU test uses to skip itself.
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// "Field: value" of the first block of the given DMI type.
std::map<std::string, std::string> dmidecode_block(const std::string& text, int type) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    // The comma closes the number, so a search for type 1 does not also match type 16 or 17.
    const std::string head = "DMI type " + std::to_string(type) + ",";
    while (std::getline(in, line)) {
        if (line.rfind("Handle ", 0) == 0) {
            // A new Handle line ends the wanted block. Stopping here keeps later blocks of the
            // same type from overwriting the fields of the first one.
            if (inside) break;
            inside = line.find(head) != std::string::npos;
            continue;
        }
        // Fields are indented by exactly one tab; a second tab marks an entry of a list below a
        // field. The length test comes first because line[1] is read afterwards.
        if (!inside || line.size() < 2 || line[0] != '\t' || line[1] == '\t') continue;
        size_t colon = line.find(": ");
        // For a tab followed by "Vendor: SeaBIOS", the key starts after the tab and ends before
        // the colon, and the value starts two characters past the colon. Headings that end in a
        // bare colon have no ": " and are dropped.
        if (colon != std::string::npos) fields[line.substr(1, colon - 1)] = line.substr(colon + 2);
    }
    return fields;
}

TEST(ProfilePages, QemuAgreesWithDmidecode) {
    const std::string fixture = ORVSCAN_SOURCE_DIR "/tests/fixtures/captures/qemu-i440fx/dmidecode.txt";
    std::string dmi = slurp(fixture);
    // Without the listing there is nothing to compare with, so the test is skipped, not failed.
    if (dmi.empty()) GTEST_SKIP() << "no " << fixture;
    AttachedMachine am;
    profile::load_profile(PROFILES + "qemu-i440fx", am.m);
    Snapshot s = probe_all();

    // The match refers to positions inside dmi instead of copying text, so dmi must stay alive and
    // unchanged while mt is read. Each search replaces the previous groups, hence the checks
    // between the searches.
    std::smatch mt;
    ASSERT_TRUE(std::regex_search(dmi, mt, std::regex("SMBIOS (\\d+)\\.(\\d+) present")));
    EXPECT_EQ(s.smbios.version_major, std::stoi(mt[1]));
    EXPECT_EQ(s.smbios.version_minor, std::stoi(mt[2]));
    ASSERT_TRUE(std::regex_search(dmi, mt, std::regex("(\\d+) structures occupying (\\d+) bytes")));
    EXPECT_EQ(s.smbios.structure_count, std::stoi(mt[1]));
    EXPECT_EQ(s.smbios.table_length, std::stoi(mt[2]));
    ASSERT_TRUE(std::regex_search(dmi, mt, std::regex("Table at 0x([0-9A-F]+)")));
    // The group leaves out the 0x prefix, and base 16 is passed explicitly.
    EXPECT_EQ(s.smbios.table_address, std::stoul(mt[1], nullptr, 16));
    EXPECT_EQ(s.smbios.table_accessible, 1);

    auto t0 = dmidecode_block(dmi, 0), t1 = dmidecode_block(dmi, 1), t3 = dmidecode_block(dmi, 3),
         t4 = dmidecode_block(dmi, 4);
    // Indexing a map with a missing key yields an empty string, so a field absent from the listing
    // shows up as a mismatch with whatever the probe found.
    EXPECT_EQ(s.smbios.bios_vendor, t0["Vendor"]);
    EXPECT_EQ(s.smbios.bios_version, t0["Version"]);
    EXPECT_EQ(s.smbios.bios_date, t0["Release Date"]);
    EXPECT_EQ(s.smbios.system_manufacturer, t1["Manufacturer"]);
    EXPECT_EQ(s.smbios.system_product, t1["Product Name"]);
    EXPECT_EQ(s.smbios.system_version, t1["Version"]);
    EXPECT_EQ(s.smbios.chassis_manufacturer, t3["Manufacturer"]);
    EXPECT_EQ(s.smbios.chassis_version, t3["Version"]);
    // The chassis names are in different languages and cannot be compared directly. Fixing the
    // English name first ties the German one on the next line to the same type.
    EXPECT_EQ(t3["Type"], "Other");
    EXPECT_STREQ(chassis_type_name(s.smbios.chassis_type), "Sonstiges");
    // The probe stores a plain number, so the unit is added to match the form of the listing's
    // value.
    EXPECT_EQ(std::to_string(s.smbios.cpu_mhz) + " MHz", t4["Current Speed"]);
    EXPECT_TRUE(dmidecode_block(dmi, 2).empty());  // no base board: the defaults stay
    EXPECT_STREQ(s.smbios.board_manufacturer, "Nicht gemeldet");

    EXPECT_STREQ(s.bios.vendor, "SeaBIOS");
    EXPECT_STREQ(s.bios.date, "06/23/99");
    EXPECT_EQ(s.bios.date_valid, 1);
    EXPECT_EQ(s.bios.model_byte, 0xFC);

    show_bios(s.bios);
    // Looks only for the first three value lines; the heading and the database lines that follow
    // them are left unchecked.
    EXPECT_NE(am.out().find("BIOS-Hersteller   : SeaBIOS\nBIOS-Datum        : 06/23/99\nMaschinen-ID-Byte : FCh\n"),
              std::string::npos);
}

}  // namespace
