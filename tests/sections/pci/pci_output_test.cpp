// The PCI page and the PCI report block, against the lines they must hold.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "sections/pci/pci.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;

namespace {

// Compares the text made from a PciInfo, as a screen page and as a report block, with the expected
// lines. Most of the input is built by hand: zeroed gives an empty record, add appends a function,
// bar fills one of its slots, and sample combines them. The profile tests instead load a machine
// description, run the probe on it and show the result, so they cover the path from configuration
// reads to text. Names are looked up while the text is written, so a TempCwd comes first in each
// test that renders, and PCI.DAT is absent unless the test writes it.
const std::string SEP = std::string(60, '-') + "\n";

// Attaches a new machine for each call, so the text returned holds this page alone. The output is
// read while that machine still exists.
std::string screen(const PciInfo& p) {
    AttachedMachine am;
    show_pci(p);
    return am.out();
}

// The report goes to a FILE, so unlike the page it needs no attached machine.
std::string report(const PciInfo& p) {
    return report_text([&](FILE* f) { write_pci(f, p); });
}

// With everything zero there is no BIOS, no function and no valid BAR, so a test sets just the
// fields it is about.
std::unique_ptr<PciInfo> zeroed() {
    auto p = std::make_unique<PciInfo>();
    std::memset(p.get(), 0, sizeof *p);
    return p;
}

// Appends at the current count and raises it, so the list keeps the order of the calls; the caller
// must leave room in the array. Subsystem and BAR fields stay as they were, zero after zeroed. The
// reference returned points into p and remains usable after further calls.
PciDevice& add(PciInfo& p, uint8_t bus, uint8_t dev, uint8_t fn, uint16_t v, uint16_t d, uint8_t cls, uint8_t sub,
               uint8_t pi, uint8_t rev, uint8_t line, uint8_t pin) {
    PciDevice& x = p.devices[p.device_count++];
    x.bus = bus;
    x.device = dev;
    x.function = fn;
    x.vendor_id = v;
    x.device_id = d;
    x.class_code = cls;
    x.subclass = sub;
    x.prog_if = pi;
    x.revision = rev;
    x.irq_line = line;
    x.irq_pin = pin;
    return x;
}

// Stores a slot in decoded form: base is the plain address without flag bits, and high matters for
// a 64-bit slot. The device's bar_count is left alone, so the caller has to set it high enough to
// cover the slot.
void bar(PciDevice& d, int slot, uint32_t base, bool io, bool b64 = false, bool pf = false, uint32_t high = 0) {
    PciBar& b = d.bars[slot];
    b.valid = 1;
    b.is_io = io;
    b.is_64bit = b64;
    b.prefetchable = pf;
    b.base = base;
    b.base_high = high;
}

// Four functions that between them take every branch of a function's lines.
std::unique_ptr<PciInfo> sample() {
    auto p = zeroed();
    p->bios_present = 1;
    // The version is binary-coded decimal, major number in the high byte: 0210h is shown as 2.10.
    p->bios_version = 0x0210;
    p->hw_mechanism = 0x11;
    p->last_bus = 1;
    p->isa_bridge_found = 1;
    PciDevice& a = add(*p, 0, 1, 0, 0x8086, 0x7000, 0x06, 0x01, 0x00, 0x00, 0x0B, 0);
    a.subsys_valid = 1;
    a.subsys_vendor_id = 0x1AF4;
    a.subsys_id = 0x1100;
    // Six slots but none valid, so neither BAR lines nor the closing note about BAR sizes may
    // appear.
    a.bar_count = 6;
    // Here a pin is given but the line is FFh, which reads as "Nicht zugewiesen".
    PciDevice& b = add(*p, 0, 2, 0, 0x8086, 0x244E, 0x06, 0x04, 0x01, 0x92, 0xFF, 1);
    b.bar_count = 2;
    bar(b, 0, 0xFEA00000, false);
    bar(b, 1, 0x0000E000, true);
    PciDevice& c = add(*p, 1, 0x1F, 7, 0x4242, 0x0001, 0x03, 0x00, 0x00, 0x27, 11, 2);
    // Slots 1 and 3 stay invalid, so the printed numbers 0, 2, 4 and 5 must come from the slot
    // index, not from a running count.
    c.bar_count = 6;
    c.subsys_vendor_id = 0xFFFF;  // not valid: no Subsystem line
    bar(c, 0, 0x0000C000, true);
    // The upper half is printed in front of the lower one, eight digits each: 0000000Fh and
    // E0000000h give 0000000FE0000000h.
    bar(c, 2, 0xE0000000, false, true, true, 0x0000000F);
    bar(c, 4, 0xFE810000, false);
    bar(c, 5, 0xD0000000, false, false, true);
    // Pin 5 lies beyond INTD#, so the IRQ is printed as 10 with no pin name. Function 6 is added
    // after function 7 and is expected after it, which shows that the output keeps list order and
    // does not sort.
    add(*p, 1, 0x1F, 6, 0x10EC, 0x8139, 0x02, 0x00, 0x00, 0x20, 10, 5).bar_count = 6;
    return p;
}

TEST(PciOutput, ScreenPage) {
    TempCwd cwd;
    auto p = sample();
    // The bytes are code page 437: 84h ä, 8Eh Ä, 94h ö, 81h ü and E1h ß. Literals are split after
    // an escape if the next letter is a hex digit, as with the e after E1h.
    std::string want =
        "\nPCI- / BUS-INFORMATIONEN\n" + SEP +
        "PCI BIOS          : Vorhanden\n"
        "PCI BIOS Version  : 2.10\n"
        "Letzter PCI-Bus   : 1\n"
        "Hardwareverfahren : 11h\n"
        "PCI-Ger\x84te        : 4\n"
        "ISA-komp. Br\x81" "cke  : Vorhanden\n"
        "Adapter-Datenbank : Interne Ersatzdaten\n"
        "\nPCI-GER\x8ETE\n" + SEP +
        "00:01.0  8086:7000\n"
        "  Ger\x84t       : Intel 82371SB PIIX3 ISA Bridge\n"
        "  Hersteller  : Intel Corporation\n"
        "  Ger\x84tetyp   : PCI-zu-ISA-Br\x81" "cke\n"
        "  Klasse      : ISA-Br\x81" "cke [06/01/00]\n"
        "  Revision    : 00h\n"
        "  Subsystem   : 1AF4:1100\n"
        "  IRQ         : Nicht verwendet\n"
        "\n"
        "00:02.0  8086:244E\n"
        "  Ger\x84t       : Unbekanntes Ger\x84t\n"
        "  Hersteller  : Intel Corporation\n"
        "  Ger\x84tetyp   : Unbekannt\n"
        "  Klasse      : PCI-zu-PCI-Br\x81" "cke [06/04/01]\n"
        "  Revision    : 92h\n"
        "  IRQ         : Nicht zugewiesen\n"
        "  BAR0: Speicher FEA00000h\n"
        "  BAR1: I/O 0000E000h\n"
        "  BAR-Gr\x94\xE1" "e: Nicht ermittelt (nur Lesezugriffe)\n"
        "\n"
        "01:1F.7  4242:0001\n"
        "  Ger\x84t       : Unbekanntes Ger\x84t\n"
        "  Hersteller  : Unbekannter Hersteller\n"
        "  Ger\x84tetyp   : Unbekannt\n"
        "  Klasse      : VGA-kompatibler Controller [03/00/00]\n"
        "  Revision    : 27h\n"
        "  IRQ         : 11 (INTB#)\n"
        "  BAR0: I/O 0000C000h\n"
        "  BAR2: Speicher 0000000FE0000000h 64-bit Vorabruf m\x94glich\n"
        "  BAR4: Speicher FE810000h\n"
        "  BAR5: Speicher D0000000h Vorabruf m\x94glich\n"
        "  BAR-Gr\x94\xE1" "e: Nicht ermittelt (nur Lesezugriffe)\n"
        "\n"
        "01:1F.6  10EC:8139\n"
        "  Ger\x84t       : Realtek RTL8139 Ethernet Adapter\n"
        "  Hersteller  : Realtek Semiconductor\n"
        "  Ger\x84tetyp   : Ethernet-Controller\n"
        "  Klasse      : Ethernet-Controller [02/00/00]\n"
        "  Revision    : 20h\n"
        "  IRQ         : 10\n"
        "\n";
    // Comparing the whole page also fixes line order, column padding and blank lines, which
    // searches for single lines would miss.
    EXPECT_EQ(screen(*p), want);
}

TEST(PciOutput, ReportBlock) {
    TempCwd cwd;
    // Having the file changes the database line to "Extern + integriert". Its one record supplies
    // the description of 4242:0001, while that function's other names still come from the fallback
    // texts.
    cwd.write("PCI.DAT", "X:4242:0001 Eine Testkarte.\n");
    auto p = sample();
    // Set by hand with just three functions listed: the note depends on this flag, not on the
    // count.
    p->list_truncated = 1;
    // The fourth function stays in the array but must not be printed, since the count bounds the
    // list.
    p->device_count = 3;  // the first three functions
    // Unlike the page, the report has a description line, puts the class code on a line of its own
    // and goes from the summary to the functions without a device heading.
    std::string want =
        SEP + "PCI / ERWEITERUNGSBUS\n" + SEP + "\n" +
        "PCI BIOS          : Vorhanden\n"
        "PCI BIOS Version  : 2.10\n"
        "Letzter PCI-Bus   : 1\n"
        "Hardwareverfahren : 11h\n"
        "PCI-Ger\x84te        : 3\n"
        "ISA-komp. Br\x81" "cke  : Vorhanden\n"
        "Adapter-Datenbank : Extern + integriert\n"
        "HINWEIS           : Ger\x84teliste auf 128 Eintr\x84ge begrenzt\n"
        "\n"
        "00:01.0  8086:7000\n"
        " Ger\x84t            : Intel 82371SB PIIX3 ISA Bridge\n"
        " Hersteller       : Intel Corporation\n"
        " Ger\x84tetyp        : PCI-zu-ISA-Br\x81" "cke\n"
        " Beschreibung     : Southbridge mit ISA-Kompatibilit\x84t und klassischen PC-Funktionen.\n"
        " Klasse           : ISA-Br\x81" "cke\n"
        " Klassencode      : 06/01/00\n"
        " Revision         : 00h\n"
        " Subsystem        : 1AF4:1100\n"
        " IRQ              : Nicht verwendet\n"
        "\n"
        "00:02.0  8086:244E\n"
        " Ger\x84t            : Unbekanntes Ger\x84t\n"
        " Hersteller       : Intel Corporation\n"
        " Ger\x84tetyp        : Unbekannt\n"
        " Beschreibung     : Keine Datenbankinformationen verf\x81gbar.\n"
        " Klasse           : PCI-zu-PCI-Br\x81" "cke\n"
        " Klassencode      : 06/04/01\n"
        " Revision         : 92h\n"
        " IRQ              : Nicht zugewiesen\n"
        " BAR0             : Speicher FEA00000h\n"
        " BAR1             : I/O 0000E000h\n"
        " BAR-Gr\x94\xE1" "e         : Nicht ermittelt (nur Lesezugriffe)\n"
        "\n"
        "01:1F.7  4242:0001\n"
        " Ger\x84t            : Unbekanntes Ger\x84t\n"
        " Hersteller       : Unbekannter Hersteller\n"
        " Ger\x84tetyp        : Unbekannt\n"
        " Beschreibung     : Eine Testkarte.\n"
        " Klasse           : VGA-kompatibler Controller\n"
        " Klassencode      : 03/00/00\n"
        " Revision         : 27h\n"
        " IRQ              : 11 (INTB#)\n"
        " BAR0             : I/O 0000C000h\n"
        " BAR2             : Speicher 0000000FE0000000h 64-bit Vorabruf m\x94glich\n"
        " BAR4             : Speicher FE810000h\n"
        " BAR5             : Speicher D0000000h Vorabruf m\x94glich\n"
        " BAR-Gr\x94\xE1" "e         : Nicht ermittelt (nur Lesezugriffe)\n"
        "\n";
    EXPECT_EQ(report(*p), want);
}

TEST(PciOutput, NoBiosAndNoFunctions) {
    TempCwd cwd;
    auto p = zeroed();
    // Without a BIOS the output stops after the message, with no summary and no device heading.
    EXPECT_EQ(screen(*p), "\nPCI- / BUS-INFORMATIONEN\n" + SEP +
                              "PCI BIOS          : Nicht erkannt\n"
                              "Direkte PCI-Konfigurationsabfrage noch nicht implementiert.\n\n");
    EXPECT_EQ(report(*p), SEP + "PCI / ERWEITERUNGSBUS\n" + SEP + "\n" +
                              "PCI BIOS          : Nicht erkannt\n"
                              "Direkte PCI-Abfrage   : Noch nicht implementiert\n\n");

    // Continues with the same record, so the fields not set here are still zero and show as bus 0,
    // mechanism 00h and no ISA bridge.
    p->bios_present = 1;
    p->bios_version = 0x0300;
    std::string summary =
        "PCI BIOS          : Vorhanden\n"
        "PCI BIOS Version  : 3.00\n"
        "Letzter PCI-Bus   : 0\n"
        "Hardwareverfahren : 00h\n"
        "PCI-Ger\x84te        : 0\n"
        "ISA-komp. Br\x81" "cke  : Nicht erkannt\n"
        "Adapter-Datenbank : Interne Ersatzdaten\n";
    // The page prints its device heading even for an empty list; the report ends with a blank line
    // instead.
    EXPECT_EQ(screen(*p), "\nPCI- / BUS-INFORMATIONEN\n" + SEP + summary + "\nPCI-GER\x8ETE\n" + SEP);
    EXPECT_EQ(report(*p), SEP + "PCI / ERWEITERUNGSBUS\n" + SEP + "\n" + summary + "\n");
}

TEST(PciOutput, InterruptLines) {
    struct Case {
        uint8_t line, pin;
        const char* screen;
    } cases[] = {
        {0x0B, 0, "Nicht verwendet"}, {0xFF, 0, "Nicht verwendet"}, {0xFF, 1, "Nicht zugewiesen"},
        {0x00, 1, "0 (INTA#)"},       {11, 2, "11 (INTB#)"},        {15, 3, "15 (INTC#)"},
        {5, 4, "5 (INTD#)"},          {10, 5, "10"},                {254, 0xFF, "254"},
    };
    for (const Case& c : cases) {
        // A new record for each row, as add would otherwise pile up functions and an earlier row's
        // line could satisfy the search.
        auto p = zeroed();
        p->bios_present = 1;
        add(*p, 0, 3, 0, 0x10EC, 0x8139, 0x02, 0x00, 0x00, 0x20, c.line, c.pin);
        std::string s = screen(*p), r = report(*p);
        // The newlines at both ends make the search match a complete line; without the last one,
        // "10" would also be found in "10 (INTA#)".
        EXPECT_NE(s.find("\n  IRQ         : " + std::string(c.screen) + "\n"), std::string::npos) << s;
        EXPECT_NE(r.find("\n IRQ              : " + std::string(c.screen) + "\n"), std::string::npos) << r;
    }
}

// The bundled profiles, start to finish: load, scan, show.
std::string profile_screen(const std::string& name) {
    AttachedMachine am;
    // The path starts from the source directory because the callers have already moved into a
    // TempCwd.
    profile::load_profile(std::string(ORVSCAN_SOURCE_DIR) + "/profiles/" + name, am.m);
    auto p = zeroed();
    // The probe has to run while the machine that received the profile is attached, and before the
    // page is shown, since it fills the record.
    probe_pci(*p);
    show_pci(*p);
    return am.out();
}

TEST(PciOutput, BridgeProfile) {
    TempCwd cwd;
    std::string s = profile_screen("pci-bridges");
    std::string bridge =
        "00:01.0  8086:244E\n"
        "  Ger\x84t       : Unbekanntes Ger\x84t\n"
        "  Hersteller  : Intel Corporation\n"
        "  Ger\x84tetyp   : Unbekannt\n"
        "  Klasse      : PCI-zu-PCI-Br\x81" "cke [06/04/00]\n"
        "  Revision    : 00h\n"
        "  IRQ         : 11 (INTA#)\n"
        "  BAR0: Speicher FEA00000h\n"
        "  BAR1: I/O 0000E000h\n"
        "  BAR-Gr\x94\xE1" "e: Nicht ermittelt (nur Lesezugriffe)\n"
        "\n";
    // A CardBus bridge has no BAR slots in this scan, so its block ends with the IRQ line.
    std::string cardbus =
        "00:02.0  104C:AC56\n"
        "  Ger\x84t       : Unbekanntes Ger\x84t\n"
        "  Hersteller  : Texas Instruments\n"
        "  Ger\x84tetyp   : Unbekannt\n"
        "  Klasse      : CardBus-Br\x81" "cke [06/07/00]\n"
        "  Revision    : 01h\n"
        "  IRQ         : 10 (INTA#)\n"
        "\n";
    EXPECT_NE(s.find("Letzter PCI-Bus   : 1\nHardwareverfahren : 01h\nPCI-Ger\x84te        : 4\n"), std::string::npos) << s;
    // Searching for the joined blocks also proves their order: the function on bus 1 follows
    // directly after the last one on bus 0.
    EXPECT_NE(s.find(bridge + cardbus + "01:00.0  10EC:8139\n"), std::string::npos) << s;
}

TEST(PciOutput, SixtyFourBitProfile) {
    TempCwd cwd;
    std::string s = profile_screen("pci-64bit-bars");
    // BAR3 is missing on purpose: slot 3 holds the upper half of the 64-bit BAR2, and the list
    // goes on with slot 4.
    EXPECT_NE(s.find("  BAR1: Speicher FE800000h\n"
                     "  BAR2: Speicher 0000000FE0000000h 64-bit Vorabruf m\x94glich\n"
                     "  BAR4: Speicher FE810000h\n"),
              std::string::npos)
        << s;
    // A 64-bit BAR is printed with 16 digits even if its upper half is zero. Slot 5 is the last,
    // so there is no further slot to supply that half.
    EXPECT_NE(s.find("  BAR1: I/O 0000D100h\n"
                     "  BAR5: Speicher 00000000D0000000h 64-bit Vorabruf m\x94glich\n"),
              std::string::npos)
        << s;
}

TEST(PciOutput, ListLimitProfiles) {
    TempCwd cwd;
    // Exactly 128 functions fill the list without cutting it, so the note must not appear.
    std::string full = profile_screen("pci-128-functions");
    EXPECT_NE(full.find("PCI-Ger\x84te        : 128\n"), std::string::npos);
    EXPECT_EQ(full.find("HINWEIS"), std::string::npos);
    // With one function more the count still reads 128, and the note is what tells the two cases
    // apart.
    std::string cut = profile_screen("pci-129-functions");
    EXPECT_NE(cut.find("PCI-Ger\x84te        : 128\n"), std::string::npos);
    // Matching from the database line to the device heading fixes the note's place at the end of
    // the summary.
    EXPECT_NE(cut.find("Adapter-Datenbank : Interne Ersatzdaten\n"
                       "HINWEIS           : Ger\x84teliste auf 128 Eintr\x84ge begrenzt\n\nPCI-GER\x8ETE\n"),
              std::string::npos);
}

}  // namespace
