// Class names, and the vendor/device/type/description cascade:
// PCI.DAT, then the built-in tables, then the fallback texts.
#include <gtest/gtest.h>

#include <string>

#include "sections/pci/pci.h"
#include "support/harness.h"

using testing_support::TempCwd;

namespace {

// Pins down the texts that the PCI lookups return for class codes and for vendor and device ids.
// Class names come from three code bytes alone, while the id lookups also depend on a PCI.DAT in
// the current directory, so the tests that use them work in a TempCwd and write, replace or remove
// that file before they ask. The names helper gathers the four id lookups into one value, which
// the cascade test compares field by field with its table row. The remaining tests cover value
// lengths, edits between calls and the built-in tables.
TEST(PciNames, ClassTable) {
    // The texts hold umlauts as single code page 437 bytes, 81h for ü and 84h for ä. A hex escape
    // takes in the hex digits that follow it, so "Br\x81" has to end before "cke", or the c would
    // become part of the escape. "Ger\x84t" needs no split, as t is no hex digit.
    struct Case {
        uint8_t cls, sub, pi;
        const char* text;
    } cases[] = {
        {0x01, 0x00, 0x00, "SCSI-Speichercontroller"}, {0x01, 0x01, 0x80, "IDE-Controller"},
        {0x01, 0x06, 0x01, "SATA-Controller"},         {0x01, 0x80, 0x00, "Massenspeichercontroller"},
        {0x02, 0x00, 0x00, "Ethernet-Controller"},     {0x02, 0x80, 0x00, "Netzwerkcontroller"},
        {0x03, 0x00, 0x01, "VGA-kompatibler Controller"}, {0x03, 0x02, 0x00, "Grafikcontroller"},
        {0x04, 0x01, 0x00, "Audioger\x84t"},           {0x04, 0x03, 0x00, "Multimediacontroller"},
        {0x05, 0x80, 0x00, "Speichercontroller"},      {0x06, 0x00, 0x00, "Host-Br\x81" "cke"},
        {0x06, 0x01, 0x00, "ISA-Br\x81" "cke"},        {0x06, 0x02, 0x00, "EISA-Br\x81" "cke"},
        {0x06, 0x03, 0x00, "MCA-Br\x81" "cke"},        {0x06, 0x04, 0x01, "PCI-zu-PCI-Br\x81" "cke"},
        {0x06, 0x05, 0x00, "Busbr\x81" "cke"},         {0x06, 0x06, 0x00, "Busbr\x81" "cke"},
        {0x06, 0x07, 0x00, "CardBus-Br\x81" "cke"},    {0x06, 0x80, 0x00, "Busbr\x81" "cke"},
        {0x06, 0xFF, 0x00, "Busbr\x81" "cke"},         {0x07, 0x00, 0x02, "Kommunikationscontroller"},
        {0x08, 0x80, 0x00, "Systemperipherie"},        {0x09, 0x00, 0x00, "Eingabecontroller"},
        {0x0A, 0x00, 0x00, "Dockingstation"},          {0x0B, 0x40, 0x00, "Prozessor"},
        {0x0C, 0x03, 0x00, "USB-UHCI-Controller"},     {0x0C, 0x03, 0x10, "USB-OHCI-Controller"},
        {0x0C, 0x03, 0x20, "USB-EHCI-Controller"},     {0x0C, 0x03, 0x30, "USB-xHCI-Controller"},
        {0x0C, 0x03, 0x40, "USB-Controller"},          {0x0C, 0x03, 0xFE, "USB-Controller"},
        {0x0C, 0x05, 0x00, "Serieller Buscontroller"}, {0x0C, 0x00, 0x10, "Serieller Buscontroller"},
        {0x00, 0x00, 0x00, "Anderes PCI-Ger\x84t"},    {0x0D, 0x00, 0x00, "Anderes PCI-Ger\x84t"},
        {0x11, 0x00, 0x00, "Anderes PCI-Ger\x84t"},    {0xFF, 0xFF, 0xFF, "Anderes PCI-Ger\x84t"},
    };
    // The casts to int make a failure print numbers, since a stream writes a uint8_t as a
    // character.
    for (const Case& c : cases)
        EXPECT_STREQ(pci_class_name(c.cls, c.sub, c.pi), c.text) << std::hex << (int)c.cls << "/" << (int)c.sub;
}

// Owns its strings, so a set of results outlives later lookups and edits of PCI.DAT.
struct Names {
    std::string vendor, device, type, description;
};

// The order holds because items in braces are evaluated from left to right; plain function
// arguments would give no such guarantee.
Names names(uint16_t v, uint16_t d) {
    // Each result is copied before the next call of the same lookup.
    return {pci_vendor_name(v), pci_device_name(v, d), pci_device_type(v, d), pci_device_description(v, d)};
}

TEST(PciNames, Cascade) {
    TempCwd cwd;
    struct Case {
        const char* dat;  // nullptr: no PCI.DAT
        uint16_t v, d;
        Names want;
    } cases[] = {
        // no database: built-in tables and fallback texts
        {nullptr, 0x8086, 0x7000,
         {"Intel Corporation", "Intel 82371SB PIIX3 ISA Bridge", "PCI-zu-ISA-Br\x81" "cke",
          "Southbridge mit ISA-Kompatibilit\x84t und klassischen PC-Funktionen."}},
        {nullptr, 0x8086, 0x1234,
         {"Intel Corporation", "Unbekanntes Ger\x84t", "Unbekannt", "Keine Datenbankinformationen verf\x81gbar."}},
        {nullptr, 0x4242, 0x1111,
         {"Unbekannter Hersteller", "Unbekanntes Ger\x84t", "Unbekannt",
          "Keine Datenbankinformationen verf\x81gbar."}},
        {nullptr, 0x1AF4, 0x1005,
         {"Red Hat / Virtio", "Virtio Entropy / RNG Device", "Virtueller Zufallszahlengenerator",
          "Virtio-Entropiequelle vom Host der virtuellen Maschine."}},
        // the database first, each lookup on its own; case of the key does not matter
        {"v:8086   Intel Corp.\nD:8086:7000 PIIX3 ISA\n", 0x8086, 0x7000,
         {"Intel Corp.", "PIIX3 ISA", "PCI-zu-ISA-Br\x81" "cke",
          "Southbridge mit ISA-Kompatibilit\x84t und klassischen PC-Funktionen."}},
        {"# comment\nT:4242:1111 Testtyp\nX:4242:1111 Ein Test.  Mit Leerzeichen \r\n", 0x4242, 0x1111,
         {"Unbekannter Hersteller", "Unbekanntes Ger\x84t", "Testtyp", "Ein Test.  Mit Leerzeichen"}},
        // an empty value is no hit: the built-in table answers
        {"V:8086   \nD:8086:7000\t\n", 0x8086, 0x7000,
         {"Intel Corporation", "Intel 82371SB PIIX3 ISA Bridge", "PCI-zu-ISA-Br\x81" "cke",
          "Southbridge mit ISA-Kompatibilit\x84t und klassischen PC-Funktionen."}},
        // key formatting: four upper-case digits with leading zeros
        {"V:10ec:0001 wrong\nV:10EC a\nD:10EC:0001 b\nT:10EC:0001 c\nX:10EC:0001 d\n", 0x10EC, 0x0001,
         {"a", "b", "c", "d"}},
        {"V:1 wrong\nD:1:A wrong\nV:0001 one\nD:0001:000A two\n", 0x0001, 0x000A,
         {"one", "two", "Unbekannt", "Keine Datenbankinformationen verf\x81gbar."}},
    };
    // No row inherits the database of the one before: the file is overwritten if the row has a
    // text and removed if it has none.
    for (const Case& c : cases) {
        if (c.dat)
            cwd.write("PCI.DAT", c.dat);
        else
            cwd.remove("PCI.DAT");
        // Availability is about the file, not about a match: the row with blank V and D values
        // still expects 1, though its names come from the built-in table.
        EXPECT_EQ(pci_db_available(), c.dat ? 1 : 0);
        Names n = names(c.v, c.d);
        // Several rows ask for 8086:7000, so the database text, not the ids, tells a failing row
        // apart.
        SCOPED_TRACE(c.dat ? c.dat : "(no PCI.DAT)");
        EXPECT_EQ(n.vendor, c.want.vendor);
        EXPECT_EQ(n.device, c.want.device);
        EXPECT_EQ(n.type, c.want.type);
        EXPECT_EQ(n.description, c.want.description);
    }
}

// The length limit depends on the lookup: 95 characters for vendor and type, 127 for the device
// name, while a description of 240 comes back whole.
TEST(PciNames, ValueCuts) {
    TempCwd cwd;
    std::string v120(120, 'v'), long240(240, 'n');
    cwd.write("PCI.DAT", "V:8086 " + v120 + "\nD:8086:7000 " + long240 + "\nT:8086:7000 " + long240 +
                             "\nX:8086:7000 " + long240 + "\nX:8086:7010 " + v120 + "\n");
    EXPECT_EQ(std::string(pci_vendor_name(0x8086)), v120.substr(0, 95));
    EXPECT_EQ(std::string(pci_device_name(0x8086, 0x7000)), long240.substr(0, 127));
    EXPECT_EQ(std::string(pci_device_type(0x8086, 0x7000)), long240.substr(0, 95));
    EXPECT_EQ(std::string(pci_device_description(0x8086, 0x7000)), long240);
    // Asked right after the 240-character description, the shorter one must come back as exactly
    // 120 characters, with no tail of the previous result.
    EXPECT_EQ(std::string(pci_device_description(0x8086, 0x7010)), v120);
}

// The answer has to follow the file as it stands at the time of the call, so a value kept from an
// earlier lookup fails here.
TEST(PciNames, DatabaseEditedWhileRunning) {
    TempCwd cwd;
    EXPECT_STREQ(pci_vendor_name(0x10EC), "Realtek Semiconductor");
    cwd.write("PCI.DAT", "V:10EC Erster Name\n");
    EXPECT_STREQ(pci_vendor_name(0x10EC), "Erster Name");
    cwd.write("PCI.DAT", "V:10EC Zweiter Name\n");  // same size as before, within the same instant
    EXPECT_STREQ(pci_vendor_name(0x10EC), "Zweiter Name");
    // The file exists but has no record for 10EC, so the lookup moves on to the built-in table.
    cwd.write("PCI.DAT", "; nichts\n");
    EXPECT_STREQ(pci_vendor_name(0x10EC), "Realtek Semiconductor");
    cwd.remove("PCI.DAT");
    EXPECT_EQ(pci_db_available(), 0);
    EXPECT_STREQ(pci_device_name(0x10EC, 0x8139), "Realtek RTL8139 Ethernet Adapter");
}

TEST(PciNames, BuiltinTables) {
    // Compares addresses, which fixes the entry's position too: inserting an entry ahead of index
    // 7 breaks this line.
    EXPECT_EQ(pci_find_builtin_device(0x8086, 0x7113), &pci_device_table[7]);
    EXPECT_EQ(pci_find_builtin_device(0x7113, 0x8086), nullptr);
    // A known vendor is not enough; the device id has to match as well.
    EXPECT_EQ(pci_find_builtin_device(0x1AF4, 0x1006), nullptr);
    // every entry is found by its ids, and every vendor by its id
    for (const PciDeviceEntry& e : pci_device_table) EXPECT_EQ(pci_find_builtin_device(e.vendor_id, e.device_id), &e);
    // The vendor check below goes through the lookup that prefers PCI.DAT, so it needs a directory
    // without one.
    TempCwd cwd;
    for (const PciVendorEntry& e : pci_vendor_table) EXPECT_STREQ(pci_vendor_name(e.vendor_id), e.name);
}

}  // namespace
