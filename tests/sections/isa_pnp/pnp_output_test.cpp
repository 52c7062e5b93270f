// Menu entry 5 and the ISA / PnP report block on the PnP profiles, and the
// output rules of a node block.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sections/isa_pnp/isa_pnp.h"
#include "sections/pci/pci.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;

namespace {

const std::string SEP = "------------------------------------------------------------\n";

// The same section in its two forms: the screen page and the block in the report file.
struct Section {
    std::string page, report;
};

// Loads a bundled profile, runs the PCI and PnP probes and produces page 5
// and the report block.
Section produce(const std::string& profile) {
    // Each call attaches a fresh machine, so nothing from a previously loaded profile remains.
    AttachedMachine a;
    profile::load_profile(testing_support::bundled_profile(profile), a.m);
    auto pci = std::make_unique<PciInfo>();
    auto pnp = std::make_unique<PnpInfo>();
    // PCI has to be probed first, since the PnP probe is given its result; the section names a
    // PCI-to-ISA bridge as the evidence for ISA.
    probe_pci(*pci);
    probe_isa_pnp(*pnp, pci.get());
    // Drops whatever was printed up to here, so that the page holds the output of show_isa_pnp
    // alone.
    a.con.clear_output();
    show_isa_pnp(*pnp);
    Section s;
    s.page = a.out();
    s.report = report_text([&](FILE* f) { write_isa_pnp(f, *pnp); });
    return s;
}

// The section's defined lines: page form, or report form.
std::string isa_part(bool report, bool bridge) {
    // The two forms differ in layout and wording: the report puts the heading between two rules
    // with a blank line after, the page starts with a blank line and has one rule below the
    // heading.
    std::string s = report ? SEP + "ISA / KLASSISCHER BUS\n" + SEP + "\n" : "\nISA / KLASSISCHE BUS-INFORMATIONEN\n" + SEP;
    s += std::string("ISA-Kompatibilit\x84t : ") + (bridge ? "Vorhanden" : "Nicht erkannt") + "\n";
    // The literal is split after \x81 because a hex escape takes in as many hex digits as follow;
    // the "c" of "cke" would otherwise become part of the number. The same holds for the other
    // split literals before a, b, c, d, e or f.
    s += std::string("Erkennungsquelle  : ") + (bridge ? "PCI-zu-ISA-Br\x81" "cke" : "Kein Br\x81" "ckennachweis") + "\n";
    s += report ? "\nPLUG-AND-PLAY-BIOS\n" + SEP + "\n" : "\nPLUG-AND-PLAY-BIOS\n" + SEP;
    return s;
}

// The "$PnP" lines of the generated profiles (structure at FBE10h, entry F000:E2D0).
std::string header_part(bool report, const char* event) {
    std::string s = "PnP BIOS          : Vorhanden\n"
                    "PnP Version       : 1.0\n"
                    "Pr\x81" "fsumme         : G\x81ltig\n"
                    "Strukturadresse   : 000FBE10h\n";
    // The event line belongs to the page; the report leaves it out.
    if (!report) s += std::string("Ereignismeldung   : ") + event + "\n";
    s += "Real-Mode-Einsprung : F000:E2D0\n"
         "Real-Mode-Datenseg : F000h\n";
    s += report ? "\nSYSTEMGER\x8E" "TEKNOTEN\n" + SEP + "\n" : "\nSYSTEMGER\x8E" "TEKNOTEN\n" + SEP;
    return s;
}

std::string node_block(bool report, unsigned number, const char* handle, const char* id, const char* device,
                       const char* type, const char* code, const char* attributes, unsigned size,
                       const std::vector<std::string>& resources) {
    // Field lines are indented by one space in the report and two on the page, resource lines by
    // three and four. Apart from that a node block reads the same in both.
    const std::string f = report ? " " : "  ", r = report ? "   " : "    ";
    std::string s = "\nKNOTEN " + std::to_string(number) + "\n";
    s += f + "BIOS-Kennung     : " + handle + "h\n";
    s += f + "PnP ID           : " + id + "\n";
    s += f + "Ger\x84t            : " + device + "\n";
    s += f + "Typ              : " + type + "\n";
    s += f + "Typcode          : " + code + "\n";
    s += f + "Attribute        : " + attributes + "h\n";
    s += f + "Knotengr\x94\xE1" "e      : " + std::to_string(size) + " Byte\n";
    s += f + "Zugewiesene Ressourcen:\n";
    for (const std::string& line : resources) s += r + line + "\n";
    return s;
}

const std::string CLOSING = "\nHINWEIS: Nur zugewiesene/statische Ressourcen werden ausgewertet.\n"
                            "      Es werden keine ISA-Konfigurationsregister ge\x84ndert.\n\n";

}  // namespace

// When a node call fails, the nodes read so far stay listed and the status follows the count: five
// announced, two captured, 008Fh. The largest node size, 45 bytes, is the announced one, as the
// two captured nodes have 37 and 29.
TEST(PnpOutput, NodesAndAFailedThirdCall) {
    TempCwd cwd;
    Section s = produce("pnp-fn01-fails");
    for (bool report : {false, true}) {
        SCOPED_TRACE(report ? "report" : "page");
        std::string want = isa_part(report, false) + "PnP-Datenbank     : Interne Ersatzdaten\n" +
                           header_part(report, "Nicht unterst\x81tzt") +
                           "Knotenabfrage     : Erfolgreich\n"
                           "Gemeldete Knoten  : 5\n"
                           "Max. Knotengr\x94\xE1" "e  : 45 Byte\n"
                           "Konfiguration     : Start / statisch (nur lesen)\n"
                           "Erfasste Knoten   : 2\n"
                           "Letzter BIOS-Status : 008Fh\n" +
                           node_block(report, 0, "00", "PNP0000", "Programmierbarer Interrupt-Controller",
                                      "Systemperipherie", "08/00/01", "0003", 37,
                                      {"I/O  0020h-0021h", "I/O  00A0h-00A1h", "IRQ  2"}) +
                           node_block(report, 1, "01", "PNP0100", "Systemzeitgeber", "Systemperipherie", "08/02/01",
                                      "0003", 29, {"I/O  0040h-0043h", "IRQ  0"}) +
                           CLOSING;
        // The whole text is compared, so an extra or missing line anywhere in the section fails
        // the test.
        EXPECT_EQ(report ? s.report : s.page, want);
    }
}

TEST(PnpOutput, IsaBoardWithEveryDescriptorKind) {
    TempCwd cwd;
    Section s = produce("pnp-isa-1990s");
    for (bool report : {false, true}) {
        SCOPED_TRACE(report ? "report" : "page");
        const std::string& t = report ? s.report : s.page;
        // rfind with position 0 can match at the very start only, which makes this a test for the
        // beginning of the text.
        EXPECT_EQ(t.rfind(isa_part(report, true) + "PnP-Datenbank     : Interne Ersatzdaten\n" +
                              header_part(report, "Abfragebetrieb") +
                              "Knotenabfrage     : Erfolgreich\n"
                              "Gemeldete Knoten  : 16\n"
                              "Max. Knotengr\x94\xE1" "e  : 67 Byte\n"
                              "Konfiguration     : Start / statisch (nur lesen)\n"
                              "Erfasste Knoten   : 16\n"
                              "\nKNOTEN 0\n",
                          0),
                  0u)
            << t;
        // a 16550 serial port node, the common example of a PnP node
        for (const std::string& block :
             {node_block(report, 3, "03", "PNP0501", "16550A-kompatibler Seriellanschluss", "Kommunikationsger\x84t",
                         "07/00/02", "0180", 45, {"I/O  03F8h-03FFh", "IRQ  4"}),
              node_block(report, 5, "05", "PNP0401", "ECP-Parallelanschluss", "Kommunikationsger\x84t", "07/01/02",
                         "0180", 67, {"I/O  0378h-037Fh", "I/O  0778h-077Fh", "IRQ  7", "DMA  3"}),
              node_block(report, 10, "0A", "PNP0800", "PC-Lautsprecher", "Multimediacontroller", "04/01/00", "0003",
                         22, {"I/O  0061h-0061h  Fest"}),
              node_block(report, 11, "0B", "PNP0C04", "Mathematischer Koprozessor", "Sonstiges / unbekannt",
                         "0B/80/00", "0003", 30, {"I/O  00F0h-00FFh", "IRQ  13"}),
              node_block(report, 13, "0D", "PNP0A00", "ISA-Bus", "Br\x81" "ckencontroller", "06/01/00", "0003", 18,
                         {"Keine gemeldet"}),
              node_block(report, 14, "0E", "PNP0C01", "Systemplatinenressourcen", "Speichercontroller", "05/00/00",
                         "0003", 66,
                         {"MEM  00000000h-0009FFFFh  32-bit  Fest", "MEM  000F0000h-000FFFFFh",
                          "MEM  00100000h-01FFFFFFh  32-bit  Fest", "MEM  FFFE0000h-FFFFFFFFh  32-bit  Fest"}),
              node_block(report, 15, "0F", "PNP0C02", "Hauptplatinenressourcen", "Systemperipherie", "08/80/00",
                         "0003", 46, {"I/O  04D0h-04D1h", "MEM  FEC00000h-FEC00FFFh  32-bit"}) +
                  CLOSING}) {
            // Blocks are searched with their blank line and all resource lines, so a match also
            // proves the order within a node. The last one carries the closing note, which shows
            // that nothing comes between node 15 and the end of the section.
            EXPECT_NE(t.find(block), std::string::npos) << block;
        }
        // Sixteen nodes are numbered 0 to 15.
        EXPECT_EQ(t.find("KNOTEN 16"), std::string::npos);
    }
}

// Covers the cases where the node list is missing, empty or cut: an error from the first call, no
// nodes, a node larger than the buffer, more nodes than the list holds, and a repeated handle.
TEST(PnpOutput, ShortFormsAndNodeListLimits) {
    TempCwd cwd;
    const std::string head_ok = "Knotenabfrage     : Erfolgreich\n";
    struct Case {
        const char* profile;
        const char* event;
        std::string page_tail, report_tail;  // after the "$PnP" lines
    };
    // 2049 is one byte more than the 2048-byte node buffer, the smallest size that must be
    // refused.
    const std::string big = head_ok +
                            "Gemeldete Knoten  : 3\n"
                            "Max. Knotengr\x94\xE1" "e  : 2049 Byte\n"
                            "Konfiguration     : Start / statisch (nur lesen)\n";
    // Zero nodes is a success and not an error: the count lines and the closing note still appear.
    const std::string none = head_ok +
                             "Gemeldete Knoten  : 0\n"
                             "Max. Knotengr\x94\xE1" "e  : 0 Byte\n"
                             "Konfiguration     : Start / statisch (nur lesen)\n"
                             "Erfasste Knoten   : 0\n" +
                             CLOSING;
    const Case cases[] = {
        {"pnp-fn00-error", "Nicht unterst\x81tzt", "Knotenabfrage     : Unbekannte Funktion (0081h)\n\n",
         "Knotenabfrage     : Unbekannte Funktion (0081h)\n\n"},
        {"pnp-no-nodes", "Nicht unterst\x81tzt", none, none},
        {"pnp-node-2049", "Asynchron",
         big + "FEHLER            : Knotenpuffer zu klein\nPuffergr\x94\xE1" "e       : 2048 Byte\n\n",
         big + "Erfasste Knoten   : 0\nFEHLER            : Knotenpuffer zu klein\nPuffergr\x94\xE1" "e       : 2048 Byte\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        Section s = produce(c.profile);
        const std::string lead = "PnP-Datenbank     : Interne Ersatzdaten\n";
        // Page and report have separate tails because they differ for the node that is too large:
        // the report also prints the captured count of 0 before the error, the page does not.
        EXPECT_EQ(s.page, isa_part(false, false) + lead + header_part(false, c.event) + c.page_tail);
        EXPECT_EQ(s.report, isa_part(true, false) + lead + header_part(true, c.event) + c.report_tail);
    }

    // Of 70 nodes 64 are kept, numbered 0 to 63, and a note about the limit follows the count.
    // Node 63 has handle 3Fh, so up to there handles and numbers run alike.
    Section s = produce("pnp-70-nodes");
    EXPECT_NE(s.page.find("Gemeldete Knoten  : 70\n"), std::string::npos);
    EXPECT_NE(s.page.find("Erfasste Knoten   : 64\n"
                          "HINWEIS           : Knotenliste auf 64 Eintr\x84ge begrenzt\n"
                          "\nKNOTEN 0\n"),
              std::string::npos);
    EXPECT_NE(s.page.find("\nKNOTEN 63\n  BIOS-Kennung     : 3Fh\n  PnP ID           : PNP0C02\n"), std::string::npos);
    EXPECT_EQ(s.page.find("KNOTEN 64"), std::string::npos);

    // Four nodes are announced but two are listed. The first block follows the count directly,
    // without the status line that a failed call gets.
    s = produce("pnp-repeated-handle");
    EXPECT_NE(s.page.find("Gemeldete Knoten  : 4\n"), std::string::npos);
    EXPECT_NE(s.page.find("Ereignismeldung   : Reserviert / unbekannt\n"), std::string::npos);
    EXPECT_NE(s.report.find("Erfasste Knoten   : 2\n\nKNOTEN 0\n"), std::string::npos);  // no status line
    EXPECT_NE(s.report.find("\nKNOTEN 1\n BIOS-Kennung     : 01h\n"), std::string::npos);
    EXPECT_EQ(s.report.find("KNOTEN 2"), std::string::npos);
}

TEST(PnpOutput, FirmwareWithoutNodeInterfaceAndMachineWithoutPnpBios) {
    TempCwd cwd;
    // SeaBIOS answers function 00h with 0082h.
    Section s = produce("qemu-i440fx");
    const std::string tail = "Knotenabfrage     : Funktion nicht unterst\x81tzt (0082h)\n"
                             "Ger\x84teknoten-API  : Von Firmware nicht implementiert\n"
                             "Ergebnis          : PnP-BIOS vorhanden, Knoten nicht verf\x81gbar\n\n";
    // Without node data the section ends after these three lines, so the closing note about
    // assigned resources must not follow; ends_with proves that for the page.
    EXPECT_TRUE(s.page.ends_with("Real-Mode-Datenseg : F000h\n\nSYSTEMGER\x8E" "TEKNOTEN\n" + SEP + tail)) << s.page;
    EXPECT_EQ(s.page.rfind(isa_part(false, true), 0), 0u);
    EXPECT_NE(s.report.find("\nSYSTEMGER\x8E" "TEKNOTEN\n" + SEP + "\n" + tail), std::string::npos);
    // Checks the rule that header_part relies on: the report has no event line.
    EXPECT_EQ(s.report.find("Ereignismeldung"), std::string::npos);

    // Written between the two runs, so that the second one reports the external database. The
    // machine without a PnP BIOS still gets the ISA part and the database line, then the section
    // stops.
    cwd.write("PNP.DAT", "PNP0A03 Bus\n");
    s = produce("dosbox");
    const std::string lead = "PnP-Datenbank     : Extern + integriert\nPnP BIOS          : Nicht erkannt\n\n";
    EXPECT_EQ(s.page, isa_part(false, false) + lead);
    EXPECT_EQ(s.report, isa_part(true, false) + lead);
}

// Feeds a hand-made node to the two block writers, so that edge values no profile needs to contain
// can be tested.
TEST(PnpOutput, NodeBlockRules) {
    TempCwd cwd;
    PnpNode n;
    // Clears the fields that are not set below; the expected type code 02/00/00 and attributes
    // 0000 depend on it.
    std::memset(&n, 0, sizeof n);
    n.handle = 0x2A;
    std::strcpy(n.pnp_id, "ABC1234");
    n.type_base = 0x02;
    n.node_size = 300;
    n.io_count = 3;
    // The third value marks a fixed range. The last port is base + count - 1: 0100h + FFh - 1 is
    // 01FEh, and FFFFh + 2 - 1 is 10000h, printed with five digits instead of wrapping to 0.
    n.io[0] = {0x0060, 0, 0};      // no ports: the base twice
    n.io[1] = {0xFFFF, 2, 1};      // the end in 32 bits
    n.io[2] = {0x0100, 0xFF, 0};
    n.irq_count = 3;
    // Each set bit is one line number, so 0402h gives 1 and 10, and an empty mask prints "Keine".
    n.irq_masks[0] = 0x0402;
    n.irq_masks[1] = 0x0000;
    n.irq_masks[2] = 0xFFFF;
    n.dma_count = 2;
    n.dma_masks[0] = 0x0A;
    n.dma_masks[1] = 0x00;
    n.mem_count = 3;
    // After base and length come the 32-bit mark and the fixed mark. The end address is calculated
    // in 32 bits, so FFFFF000h + 2000h - 1 becomes 00000FFFh; a length of 0 prints the base twice.
    n.mem[0] = {0xFEC00000u, 0x1000, 1, 1};
    n.mem[1] = {0xFFFFF000u, 0x2000, 1, 0};  // wraps at 4 GB
    n.mem[2] = {0x000C8000u, 0, 0, 0};
    n.resources_truncated = 1;
    const std::vector<std::string> res = {"I/O  0060h-0060h",
                                          "I/O  FFFFh-10000h  Fest",
                                          "I/O  0100h-01FEh",
                                          "IRQ  1,10",
                                          "IRQ  Keine",
                                          "IRQ  0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15",
                                          "DMA  1,3",
                                          "DMA  Keine",
                                          "MEM  FEC00000h-FEC00FFFh  32-bit  Fest",
                                          "MEM  FFFFF000h-00000FFFh  32-bit",
                                          "MEM  000C8000h-000C8000h",
                                          "HINWEIS : Ressourcenliste gek\x81rzt"};
    AttachedMachine a;
    // Printed before PNP.DAT exists, so the page shows the default device name, while the report
    // written afterwards takes its name from the file. The key matches although its letters are
    // lower case.
    show_pnp_node(n, 7);
    const char* unknown = "Unbekanntes / herstellerspezifisches Ger\x84t";
    EXPECT_EQ(a.out(), node_block(false, 7, "2A", "ABC1234", unknown, "Netzwerkcontroller", "02/00/00", "0000", 300, res));
    cwd.write("PNP.DAT", "abc1234 Netzwerkkarte\n");
    EXPECT_EQ(report_text([&](FILE* f) { write_pnp_node(f, n, 7); }),
              node_block(true, 7, "2A", "ABC1234", "Netzwerkkarte", "Netzwerkcontroller", "02/00/00", "0000", 300, res));

    a.con.clear_output();
    // 0180h has bits 7 and 8 set, but a width of 8 takes in bits 0 to 7, so 7 alone is printed.
    // Neither call adds a line break, hence the joined "7Keine" below.
    show_bit_list(0x0180, 8);
    show_bit_list(0x0100, 8);  // only the width's bits count
    EXPECT_EQ(a.out(), "7Keine");
    EXPECT_EQ(report_text([&](FILE* f) { write_bit_list(f, 0x8001, 16); }), "0,15");
}

// Menu entry 5 on every bundled profile: the probe and both writers run to
// their end, and the PnP BIOS line says what the profile holds.
TEST(PnpOutput, EveryBundledProfile) {
    TempCwd cwd;
    namespace fs = std::filesystem;
    size_t n = 0;
    // ORVSCAN_SOURCE_DIR has to be a string literal, as it is joined to "/profiles" at compile
    // time. The order of the entries is not defined, so no check depends on it.
    for (const auto& e : fs::directory_iterator(ORVSCAN_SOURCE_DIR "/profiles")) {
        const std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        // A second machine that serves just to read what the profile says about a PnP BIOS;
        // produce loads the profile again into its own.
        emu::Machine scratch;
        profile::load_profile(e.path().string(), scratch);
        Section s = produce(name);
        // Without a PnP BIOS the expected text includes the blank line that closes the section.
        const char* line = scratch.pnp.present ? "PnP BIOS          : Vorhanden\n" : "PnP BIOS          : Nicht erkannt\n\n";
        EXPECT_NE(s.page.find(line), std::string::npos);
        EXPECT_NE(s.report.find(line), std::string::npos);
        n++;
    }
    // Guards against passing without having tested anything, for example when the directory holds
    // few or no profiles.
    EXPECT_GE(n, 25u);
}
