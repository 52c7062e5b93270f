// BIOS identification from the ROM image and the BIOS and SMBIOS blocks of
// the system page and the report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;

namespace {

// Copies the bytes of s without a terminating zero, so a search sees whatever the memory already
// holds behind the text. The address is linear: 0xF1000 means F000:1000.
void put_text(emu::Machine& m, uint32_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); i++) m.at(at + (uint32_t)i) = (uint8_t)s[i];
}

// Built at run time because it is joined with other strings in the expectations; the page has it
// once below the title, the SMBIOS report above and below its heading.
const std::string SEP = std::string(60, '-') + "\n";

// Each row puts its texts into the ROM in ascending order and checks which vendor wins. IBM at
// F1000 loses to Phoenix at F1100, so the order of the vendor table decides and not the position
// in the ROM. The rows "phoenix" and "SeaBIO" pin that case counts and that a text must be there
// in full; with no match the name is "Unbekannt" and signature_found is 0.
TEST(BiosRom, VendorTableOrderAndSearchTexts) {
    struct {
        std::vector<std::string> texts;
        const char* vendor;
        const char* key;
        int found;
    } cases[] = {
        {{"AMIBIOS"}, "American Megatrends", "AMI", 1},
        {{"PHOENIX"}, "Phoenix Technologies", "PHOENIX", 1},
        {{"phoenix"}, "Unbekannt", "UNKNOWN", 0},
        {{"QEMU", "Award"}, "QEMU", "QEMU", 1},
        {{"IBM", "Phoenix"}, "Phoenix Technologies", "PHOENIX", 1},
        {{"Bochs"}, "Bochs", "BOCHS", 1},
        {{"SeaBIOS", "BOCHS"}, "SeaBIOS", "SEABIOS", 1},
        {{"AWARD"}, "Award Software", "AWARD", 1},
        {{"COMPAQ"}, "Compaq", "COMPAQ", 1},
        {{"IBM"}, "IBM", "IBM", 1},
        {{"SeaBIO"}, "Unbekannt", "UNKNOWN", 0},
    };
    for (const auto& c : cases) {
        // A new machine for each row, otherwise the texts of earlier rows would still be in the
        // ROM and could win.
        AttachedMachine am;
        uint32_t at = 0xF1000;
        for (const std::string& t : c.texts) {
            put_text(am.m, at, t);
            // The step is far longer than any text here, so a second text cannot overwrite the
            // first.
            at += 0x100;
        }
        BiosInfo b;
        probe_bios(b);
        EXPECT_STREQ(b.vendor, c.vendor) << c.texts[0];
        EXPECT_EQ(b.signature_found, c.found) << c.texts[0];
        EXPECT_STREQ(bios_vendor_key(b.vendor), c.key) << c.texts[0];
    }
    // The key is looked up by the exact vendor name as probe_bios writes it: another spelling, or
    // no name at all, gives UNKNOWN.
    EXPECT_STREQ(bios_vendor_key("american megatrends"), "UNKNOWN");
    EXPECT_STREQ(bios_vendor_key(nullptr), "UNKNOWN");
}

// Pins both ends of the range F0000 to FFFFF: a text on the very last bytes and one on the very
// first are found, one that ends just below is not. "QEMU" starts at FFFFC and its last letter is
// at FFFFF, so a search that stops one start position early would miss it.
TEST(BiosRom, SearchCoversTheWholeSegment) {
    AttachedMachine am;
    put_text(am.m, 0x100000 - 4, "QEMU");  // ends exactly at F000:FFFF
    put_text(am.m, 0xEFFFC, "IBM");        // below the segment
    EXPECT_EQ(rom_contains("QEMU"), 1);
    EXPECT_EQ(rom_contains("IBM"), 0);
    // An empty search text counts as not found, although it would match at any position.
    EXPECT_EQ(rom_contains(""), 0);
    put_text(am.m, 0xF0000, "SeaBIOS");
    EXPECT_EQ(rom_contains("SeaBIOS"), 1);
}

// The segment is searched a small window at a time: a text found wherever
// it lies across a window's edge, and a near miss before the real one.
TEST(BiosRom, TextAcrossTheSearchWindowsEdges) {
    // The places lie around multiples of 200h and at the end of the segment. From F01FE two
    // letters of "Phoenix" lie before F0200 and five after it, from F01FF one and six, from F03FB
    // five and two. From FFFF9 the last letter is on FFFFF, so "Phoenix!" would need a byte beyond
    // the segment.
    for (uint32_t at : {0xF01FEu, 0xF01FFu, 0xF0200u, 0xF03FBu, 0xF03FDu, 0xF7FFFu, 0xFFFF9u}) {
        AttachedMachine am;
        // Six matching letters that then fail: the search must go on after a broken match, also
        // when the real text lies in the next window.
        put_text(am.m, at - 40, "Phoeni");  // a near miss first
        put_text(am.m, at, "Phoenix");
        EXPECT_EQ(rom_contains("Phoenix"), 1) << std::hex << at;
        EXPECT_EQ(rom_contains("Phoenix!"), 0) << std::hex << at;
    }
}

// The date is judged by its form alone, digits and slashes in their places: 99/99/99 is valid,
// "12/31/9 " with a blank is not. The eight characters are handed over in either case, so whoever
// prints the date has to look at date_valid.
TEST(BiosRom, DateStampAndModelByte) {
    struct {
        const char* stamp;
        int valid;
    } cases[] = {
        {"12/31/99", 1}, {"99/99/99", 1}, {"12-31-99", 0}, {"12/31/9 ", 0}, {"1A/31/99", 0}, {"12/31/99", 1}, {"/12/31/9", 0},
    };
    for (const auto& c : cases) {
        AttachedMachine am;
        // Eight characters from FFFF5 end at FFFFC, so the stamp does not touch the model byte at
        // FFFFE.
        put_text(am.m, 0xFFFF5, c.stamp);
        am.m.at(0xFFFFE) = 0x0C;
        BiosInfo b;
        probe_bios(b);
        EXPECT_EQ(b.date_valid, c.valid) << c.stamp;
        EXPECT_STREQ(b.date, c.stamp);
        EXPECT_EQ(b.model_byte, 0x0C);
    }
}

// The lookup tries the vendor key with the model byte in hex first, here AMI:FC, then AMI:* for
// any model. The same b goes through all the probes, so each probe has to reset the result of the
// one before.
TEST(BiosRom, BiosDatKeyCascade) {
    TempCwd cwd;
    AttachedMachine am;
    put_text(am.m, 0xF2000, "AMIBIOS");
    am.m.at(0xFFFFE) = 0xFC;
    BiosInfo b;

    probe_bios(b);  // no BIOS.DAT: no lookup
    EXPECT_EQ(b.db_hit, 0);
    EXPECT_STREQ(b.db_text, "");

    // The general entry stands first and still loses to the exact one, so the order of lines does
    // not decide. The lower case "ami:fc" matches too, and the blanks before the value are
    // dropped.
    cwd.write("BIOS.DAT", "AMI:* Irgendein AMI\nami:fc   Beispielrechner Typ 1\n");
    probe_bios(b);
    EXPECT_EQ(b.db_hit, 1);
    EXPECT_STREQ(b.db_text, "Beispielrechner Typ 1");

    cwd.write("BIOS.DAT", "AMI:* Irgendein AMI\n");
    probe_bios(b);
    EXPECT_EQ(b.db_hit, 1);
    EXPECT_STREQ(b.db_text, "Irgendein AMI");

    // Only another model and no general entry: db_hit must go back from 1 to 0.
    cwd.write("BIOS.DAT", "AMI:F8 anderes Modell\n");
    probe_bios(b);
    EXPECT_EQ(b.db_hit, 0);

    // A value of 120 characters is cut to 95 and still terminated, since the comparison reads up
    // to the zero.
    std::string long_value(120, 'x');
    cwd.write("BIOS.DAT", "AMI:FC " + long_value + "\n");
    probe_bios(b);
    EXPECT_EQ(std::string(b.db_text), std::string(95, 'x'));
}

TEST(BiosRom, UnknownBiosIsLookedUpAsUnknown) {
    TempCwd cwd;
    AttachedMachine am;
    am.m.at(0xFFFFE) = 0xF8;
    // Logging starts before the first probe, so the empty log at the end covers both.
    am.m.log_calls = true;
    cwd.write("BIOS.DAT", "UNKNOWN:* Unbekannter Rechner\n");
    BiosInfo b;
    probe_bios(b);
    EXPECT_STREQ(b.vendor, "Unbekannt");
    EXPECT_EQ(b.db_hit, 1);
    EXPECT_STREQ(b.db_text, "Unbekannter Rechner");
    cwd.write("BIOS.DAT", "UNKNOWN:F8 Modell F8\nUNKNOWN:* Unbekannter Rechner\n");
    probe_bios(b);
    EXPECT_STREQ(b.db_text, "Modell F8");
    EXPECT_TRUE(am.m.log.empty());  // the ROM is read, no BIOS service is called
}

// Starts from all zeros, so db_hit is 0 and db_text empty: the output has no hit line until a test
// sets them.
BiosInfo sample_bios() {
    BiosInfo b;
    std::memset(&b, 0, sizeof b);
    std::strcpy(b.vendor, "American Megatrends");
    std::strcpy(b.date, "11/05/98");
    b.model_byte = 0x0C;
    b.signature_found = 1;
    b.date_valid = 1;
    return b;
}

// Page and report share the same five lines; the page adds a blank line, title and rule before
// them and a blank line after. The folder is empty, so the database line names the built-in data.
TEST(BiosOutput, PageAndReportLines) {
    TempCwd cwd;
    AttachedMachine am;
    BiosInfo b = sample_bios();
    show_bios(b);
    EXPECT_EQ(am.out(), "\nBIOS-INFORMATIONEN\n" + SEP +
                            "BIOS-Hersteller   : American Megatrends\n"
                            "BIOS-Datum        : 11/05/98\n"
                            "Maschinen-ID-Byte : 0Ch\n"
                            "Herstellerkennung : ROM-Signatur\n"
                            "BIOS-Datenbank    : Interne Ersatzdaten\n"
                            "\n");
    EXPECT_EQ(report_text([&](FILE* f) { write_bios(f, b); }),
              "BIOS-Hersteller   : American Megatrends\n"
              "BIOS-Datum        : 11/05/98\n"
              "Maschinen-ID-Byte : 0Ch\n"
              "Herstellerkennung : ROM-Signatur\n"
              "BIOS-Datenbank    : Interne Ersatzdaten\n");
}

// The database status follows the file as it is when the lines are written, while the hit line
// follows db_hit from the probe. The two can therefore differ, as in the first half here.
TEST(BiosOutput, InvalidDateHitLineAndFileCreatedLater) {
    TempCwd cwd;
    AttachedMachine am;
    BiosInfo b = sample_bios();
    // The date text stays in b, which shows that the flag alone keeps it off the page.
    b.date_valid = 0;
    b.signature_found = 0;
    std::strcpy(b.vendor, "Unbekannt");
    cwd.write("BIOS.DAT", "X:* y\n");  // appeared after the probe: status changes, no hit line
    show_bios(b);
    std::string page = am.out();
    EXPECT_NE(page.find("BIOS-Datum        : Nicht verf\x81gbar\n"), std::string::npos);
    EXPECT_EQ(page.find("11/05/98"), std::string::npos);
    EXPECT_NE(page.find("Herstellerkennung : Keine bekannte Signatur\n"), std::string::npos);
    EXPECT_NE(page.find("BIOS-Datenbank    : Extern + integriert\n"), std::string::npos);
    EXPECT_EQ(page.find("Datenbanktreffer"), std::string::npos);

    b.db_hit = 1;
    std::strcpy(b.db_text, "Beispielrechner");
    EXPECT_EQ(report_text([&](FILE* f) { write_bios(f, b); }),
              "BIOS-Hersteller   : Unbekannt\n"
              "BIOS-Datum        : Nicht verf\x81gbar\n"
              "Maschinen-ID-Byte : 0Ch\n"
              "Herstellerkennung : Keine bekannte Signatur\n"
              "BIOS-Datenbank    : Extern + integriert\n"
              "Datenbanktreffer  : Beispielrechner\n");
}

// A complete record for the output tests, which change single fields of their copy. The empty
// system version still gets its line, with nothing after the colon, and chassis type 0 prints as
// an unknown or newer type.
SmbiosInfo sample_smbios() {
    SmbiosInfo s;
    std::memset(&s, 0, sizeof s);
    s.present = 1;
    s.table_accessible = 1;
    s.version_major = 2;
    s.version_minor = 3;
    s.table_address = 0x000F0450;
    s.table_length = 347;
    s.structure_count = 7;
    std::strcpy(s.system_manufacturer, "Hersteller S");
    std::strcpy(s.system_product, "Produkt S");
    std::strcpy(s.system_version, "");
    std::strcpy(s.board_manufacturer, "Hersteller P");
    std::strcpy(s.board_product, "Produkt P");
    std::strcpy(s.board_version, "1.0");
    std::strcpy(s.bios_vendor, "Hersteller B");
    std::strcpy(s.bios_version, "0401");
    std::strcpy(s.bios_date, "11/05/1998");
    std::strcpy(s.chassis_manufacturer, "Hersteller G");
    std::strcpy(s.chassis_version, "Midi");
    s.chassis_type = 0;
    return s;
}

// The lines common to page and report. The literal is split after \x81 because the f that follows
// is a hex digit and would become part of the escape. The address is padded to eight digits.
const std::string SMBIOS_HEAD =
    "SMBIOS            : Vorhanden\n"
    "SMBIOS Version    : 2.3\n"
    "Pr\x81" "fsumme         : G\x81ltig\n"
    "Tabellenadresse   : 000F0450h\n"
    "Tabellenl\x84nge     : 347 Byte\n"
    "Strukturen        : 7\n";

// The two layouts differ in detail: the page puts a blank line before each section, the report
// after it. The report indents its labels by one blank with one less before the colon, so the
// values stay in the same column.
TEST(SmbiosOutput, WholeTable) {
    AttachedMachine am;
    SmbiosInfo s = sample_smbios();
    show_smbios(s);
    EXPECT_EQ(am.out(), "\nSMBIOS- / DMI-INFORMATIONEN\n" + SEP + SMBIOS_HEAD +
                            "Tabellenzugriff   : Verf\x81gbar\n"
                            "\nSYSTEM\n"
                            "Hersteller        : Hersteller S\n"
                            "Produktname       : Produkt S\n"
                            "Systemversion     : \n"
                            "\nHAUPTPLATINE\n"
                            "Hersteller        : Hersteller P\n"
                            "Produkt           : Produkt P\n"
                            "Platinenversion   : 1.0\n"
                            "\nBIOS (SMBIOS)\n"
                            "Hersteller        : Hersteller B\n"
                            "Version           : 0401\n"
                            "Freigabedatum     : 11/05/1998\n"
                            "\nGEH\x8EUSE\n"
                            "Hersteller        : Hersteller G\n"
                            "Typ               : Unbekannter / neuerer Typ\n"
                            "Version           : Midi\n"
                            "\n");
    EXPECT_EQ(report_text([&](FILE* f) { write_smbios(f, s); }),
              SEP + "SMBIOS / DMI\n" + SEP + "\n" + SMBIOS_HEAD +
                  "Tabellenzugriff   : Verf\x81gbar\n\n"
                  "SYSTEM\n"
                  " Hersteller       : Hersteller S\n"
                  " Produktname      : Produkt S\n"
                  " Systemversion    : \n\n"
                  "HAUPTPLATINE\n"
                  " Hersteller       : Hersteller P\n"
                  " Produkt          : Produkt P\n"
                  " Platinenversion  : 1.0\n\n"
                  "BIOS\n"
                  " Hersteller       : Hersteller B\n"
                  " Version          : 0401\n"
                  " Freigabedatum    : 11/05/1998\n\n"
                  "GEH\x8EUSE\n"
                  " Hersteller       : Hersteller G\n"
                  " Typ              : Unbekannter / neuerer Typ\n"
                  " Version          : Midi\n\n");
}

// Without access to the table the output ends after the access line, and with present at 0 after
// the first line. The strings of the sample are still filled in, so the flags alone must hold them
// back.
TEST(SmbiosOutput, TableAboveTheRealModeLimitAndNoSmbios) {
    AttachedMachine am;
    SmbiosInfo s = sample_smbios();
    s.table_accessible = 0;
    s.table_address = 0x7FFE1000;
    show_smbios(s);
    std::string head = SMBIOS_HEAD;
    // Nine characters with the h, replaced by nine, so the rest of the head stays as it was.
    head.replace(head.find("000F0450h"), 9, "7FFE1000h");
    EXPECT_EQ(am.out(), "\nSMBIOS- / DMI-INFORMATIONEN\n" + SEP + head +
                            "Tabellenzugriff   : Oberhalb der DOS-Real-Mode-Grenze\n\n");
    EXPECT_EQ(report_text([&](FILE* f) { write_smbios(f, s); }),
              SEP + "SMBIOS / DMI\n" + SEP + "\n" + head + "Tabellenzugriff   : Oberhalb der DOS-Real-Mode-Grenze\n\n");

    // Drops the first page, so that the next comparison sees the second one alone.
    am.con.clear_output();
    s.present = 0;
    show_smbios(s);
    EXPECT_EQ(am.out(), "\nSMBIOS- / DMI-INFORMATIONEN\n" + SEP + "SMBIOS            : Nicht erkannt\n\n");
    EXPECT_EQ(report_text([&](FILE* f) { write_smbios(f, s); }),
              SEP + "SMBIOS / DMI\n" + SEP + "\nSMBIOS            : Nicht erkannt\n\n");
}

}  // namespace
