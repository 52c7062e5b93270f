/*
 * Checks how the classic PC hardware data is gathered and printed. The probe tests write BIOS data
 * area words and port values into an emulated machine, run the probe and compare the record it
 * fills, including which ports were read and in what order. The output tests skip the probe: they
 * fill a record by hand and compare the screen page with the report block, which share their body
 * but differ in heading and notes. The machine must be attached and prepared before the code under
 * test runs, since that code takes no machine as an argument.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sections/legacy/legacy.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;

namespace {

// Stores the low byte first, as the data area is read: 9FC0h at 40Eh puts C0h at 40Eh and 9Fh at
// 40Fh.
void put16(emu::Machine& m, uint32_t a, uint16_t v) {
    m.at(a) = (uint8_t)v;
    m.at(a + 1) = (uint8_t)(v >> 8);
}

// The parameter is not used in the body; it makes the caller hold an attached machine, which is
// what probe_legacy reads. The AAh fill exposes fields the probe leaves unwritten.
LegacyInfo probe(AttachedMachine& a) {
    LegacyInfo l;
    std::memset(&l, 0xAA, sizeof l);
    probe_legacy(l);
    (void)a;
    return l;
}

}  // namespace

// One word serves two purposes. The cases mark 8000h to 9FFFh as an EBDA segment, with 7FFFh and
// A000h just outside, and accept 03BCh, 0378h and 0278h as an LPT4 port. 02F8h is a serial port
// address and counts as neither.
TEST(LegacyProbe, Bda40_0EClassification) {
    struct Case {
        uint16_t v;
        uint16_t ebda, lpt4;
    };
    const Case cases[] = {
        {0x9FC0, 1, 0}, {0x8000, 1, 0}, {0x9FFF, 1, 0}, {0x7FFF, 0, 0}, {0xA000, 0, 0},
        {0x03BC, 0, 1}, {0x0378, 0, 1}, {0x0278, 0, 1}, {0x0000, 0, 0}, {0x02F8, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.v);
        AttachedMachine a;
        // LPT1 is filled in each case, so a wrongly counted LPT4 would raise lpt_count to 2. It
        // also shows that 0378h is accepted for LPT4 although LPT1 already has it.
        put16(a.m, 0x408, 0x0378);
        put16(a.m, 0x40E, k.v);
        LegacyInfo l = probe(a);
        // The raw word is kept even if it fits neither meaning; the segment and port fields are
        // set to 0 when they do not apply.
        EXPECT_EQ(l.bda_40_0e, k.v);
        EXPECT_EQ(l.ebda_valid, k.ebda);
        EXPECT_EQ(l.ebda_segment, k.ebda ? k.v : 0);
        EXPECT_EQ(l.lpt4_present, k.lpt4);
        EXPECT_EQ(l.lpt4_port, k.lpt4 ? k.v : 0);
        EXPECT_EQ(l.lpt_count, 1);  // LPT4 is never counted
    }
}

TEST(LegacyProbe, PortCountsKeepTheirSlots) {
    struct Case {
        uint16_t com[4];
        uint16_t lpt[3];
        uint16_t com_count, lpt_count;
    };
    // In the first case 02F8h sits in the third COM slot: the count is 2, yet the port must stay
    // at index 2 and not move up to index 1.
    const Case cases[] = {
        {{0x03F8, 0, 0x02F8, 0}, {0, 0x0278, 0}, 2, 1},
        {{0, 0, 0, 0}, {0, 0, 0}, 0, 0},
        {{0x03F8, 0x02F8, 0x03E8, 0x02E8}, {0x03BC, 0x0378, 0x0278}, 4, 3},
    };
    for (const Case& k : cases) {
        AttachedMachine a;
        // The COM words lie at 400h to 406h and the LPT words follow at 408h to 40Ch, two bytes
        // apart.
        for (int i = 0; i < 4; i++) put16(a.m, 0x400 + 2 * i, k.com[i]);
        for (int i = 0; i < 3; i++) put16(a.m, 0x408 + 2 * i, k.lpt[i]);
        LegacyInfo l = probe(a);
        EXPECT_EQ(l.com_count, k.com_count);
        EXPECT_EQ(l.lpt_count, k.lpt_count);
        for (int i = 0; i < 4; i++) EXPECT_EQ(l.com_ports[i], k.com[i]);
        for (int i = 0; i < 3; i++) EXPECT_EQ(l.lpt_ports[i], k.lpt[i]);
    }
    uint16_t w[5] = {1, 0, 0xFFFF, 0, 2};
    // 1, FFFFh and 2 are counted, so a word with its top bit set counts like the others. A length
    // of 0 gives 0 without regard to the contents.
    EXPECT_EQ(count_nonzero_words(w, 5), 3);
    EXPECT_EQ(count_nonzero_words(w, 0), 0);
}

TEST(LegacyProbe, DataAreaFieldsAndThreePortReads) {
    AttachedMachine a;
    put16(a.m, 0x410, 0x4227);
    put16(a.m, 0x413, 639);
    a.m.at(0x417) = 0x20;
    a.m.at(0x449) = 0x07;
    put16(a.m, 0x44A, 80);
    // The tick counter is a double word with its low half first: 0012h and 2C3Dh give 00122C3Dh.
    put16(a.m, 0x46C, 0x2C3D);
    put16(a.m, 0x46E, 0x0012);
    a.m.at(0x475) = 2;
    a.m.ports[0x21] = 0xB8;
    a.m.ports[0x64] = 0x1C;
    a.m.log_calls = true;
    LegacyInfo l = probe(a);
    EXPECT_EQ(l.equipment_word, 0x4227);
    EXPECT_EQ(l.base_memory_kb, 639);
    EXPECT_EQ(l.keyboard_flags, 0x20);
    EXPECT_EQ(l.video_mode, 0x07);
    EXPECT_EQ(l.text_columns, 80);
    EXPECT_EQ(l.timer_ticks, 0x00122C3Du);
    EXPECT_EQ(l.hard_disk_count, 2);
    EXPECT_EQ(l.pic_master_imr, 0xB8);
    EXPECT_EQ(l.pic_slave_imr, 0xFF);  // unlisted: whatever the bus returns
    EXPECT_EQ(l.kbc_status, 0x1C);
    std::string ports;
    // The log must hold nothing but port reads, so the probe gets the data area values from memory
    // without a logged call.
    for (const auto& r : a.m.log) {
        EXPECT_EQ(r.kind, emu::CallRecord::PORT_IN);
        ports += std::to_string(r.port) + " ";
    }
    EXPECT_EQ(ports, "33 161 100 ");  // 21h, A1h, 64h only, each once
    // The helpers take offsets within segment 40h, so 75h reads the byte stored at 475h above.
    EXPECT_EQ(bda_read_byte(0x75), 2);
    EXPECT_EQ(bda_read_word(0x13), 639);
    EXPECT_EQ(bda_read_dword(0x6C), 0x00122C3Du);
}

// A port the machine model has no value for gives no answer: it is marked,
// never read, and the page and the report say so in place of a value.
TEST(LegacyProbe, PortsWithoutAnswerAreNotShownAsValues) {
    const std::string unread = "Nicht lesbar (kein Zugriff auf /dev/port)";
    struct Case {
        uint16_t port;
        uint8_t bit;
        std::string lines;
    };
    const std::string meaning = "IMR-Bedeutung     : Gesetztes Bit = zugeh\x94riger IRQ gesperrt\n\n";
    const std::string kbc_head = "8042-TASTATURCONTROLLER\n" + std::string(60, '-') + "\n";
    // With port 64h unread, the expected text runs straight on to the next section, which proves
    // that the buffer and flag lines are left out. With port 21h unread, the other ports still
    // show their values.
    const Case cases[] = {
        {0x64, LEGACY_UNREAD_KBC,
         "Master PIC IMR    : B8h\nSlave PIC IMR     : FFh\n" + meaning + kbc_head + "Status Port 64h   : " + unread +
             "\n\nSTANDARD-E/A-BELEGUNG"},
        {0x21, LEGACY_UNREAD_PIC_MASTER,
         "Master PIC IMR    : " + unread + "\nSlave PIC IMR     : FFh\n" + meaning + kbc_head +
             "Status Port 64h   : 1Ch\nAusgabepuffer     : Leer\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.port);
        AttachedMachine a;
        a.m.ports[0x21] = 0xB8;
        a.m.ports[0x64] = 0x1C;
        // The port still has a value in ports, so the unread mark has to take precedence over it.
        a.m.unread_ports.insert(k.port);
        a.m.log_calls = true;
        LegacyInfo l = probe(a);
        // Only this one bit may be set. Port A1h is in neither list and still counts as answered,
        // with FFh.
        EXPECT_EQ(l.unread_ports, k.bit);
        std::string ports;
        for (const auto& r : a.m.log) ports += std::to_string(r.port) + " ";
        EXPECT_EQ(ports, "33 161 100 ");  // asked once each, answered or not
        show_legacy(l);
        EXPECT_NE(a.out().find(k.lines), std::string::npos) << a.out();
        EXPECT_NE(report_text([&](FILE* f) { write_legacy(f, l); }).find(k.lines), std::string::npos);
    }
}

TEST(LegacyOutput, KeyboardControllerStatusTexts) {
    struct Case {
        uint8_t status;
        const char* lines;
    };
    // Bit 0 means output buffer full, bit 1 input buffer full and bit 2 the system flag. 1Ch is
    // binary 11100, so only the system flag is set of these three; the other two bits have no
    // line.
    const Case cases[] = {
        {0x01, "Status Port 64h   : 01h\nAusgabepuffer     : Voll\nEingabepuffer     : Leer\nSystem-Flag       : Gel\x94scht\n"},
        {0x1C, "Status Port 64h   : 1Ch\nAusgabepuffer     : Leer\nEingabepuffer     : Leer\nSystem-Flag       : Gesetzt\n"},
        {0x02, "Status Port 64h   : 02h\nAusgabepuffer     : Leer\nEingabepuffer     : Voll\nSystem-Flag       : Gel\x94scht\n"},
    };
    for (const Case& k : cases) {
        LegacyInfo l{};
        l.kbc_status = k.status;
        AttachedMachine a;
        show_legacy(l);
        EXPECT_NE(a.out().find(k.lines), std::string::npos) << a.out();
        EXPECT_NE(report_text([&](FILE* f) { write_legacy(f, l); }).find(k.lines), std::string::npos);
    }
}

namespace {

const char* const SEP = "------------------------------------------------------------\n";

// Everything between the title and the notes, the same on screen and in the report.
std::string body_ebda() {
    // The text belongs to the values in record_ebda, so both must change together. The physical
    // address is the segment times 16: 9FC0h becomes 9FC00h.
    return std::string("BIOS-DATENBEREICH\n") + SEP +
           "Ausstattungswort  : 4221h\n"
           "Konvention. RAM   : 639 KB\n"
           "Festplatten       : 1\n"
           "Bildschirmmodus   : 03h\n"
           "Textspalten       : 80\n"
           "Tastatur-Flags    : 20h\n"
           "BIOS-Timer-Ticks  : 662316\n"
           "BDA 40:0E        : 9FC0h\n"
           "EBDA-Segment      : 9FC0h\n"
           "EBDA physisch     : 9FC00h\n"
           "\n"
           "SERIELLE ANSCHL\x9ASSE\n" +
           SEP +
           "Vom BIOS gemeldet : 2\n"
           "COM1              : 03F8h\n"
           "COM2              : Nicht gemeldet\n"
           "COM3              : 03E8h\n"
           "COM4              : Nicht gemeldet\n"
           "\n"
           "PARALLELE ANSCHL\x9ASSE\n" +
           SEP +
           "Vom BIOS gemeldet : 1\n"
           "LPT1              : 03BCh\n"
           "LPT2              : Nicht gemeldet\n"
           "LPT3              : Nicht gemeldet\n"
           "\n"
           "INTERRUPT-CONTROLLER\n" +
           SEP +
           "Master PIC IMR    : B8h\n"
           "Slave PIC IMR     : 9Dh\n"
           "IMR-Bedeutung     : Gesetztes Bit = zugeh\x94riger IRQ gesperrt\n"
           "\n"
           "8042-TASTATURCONTROLLER\n" +
           SEP +
           "Status Port 64h   : 1Ch\n"
           "Ausgabepuffer     : Leer\n"
           "Eingabepuffer     : Leer\n"
           "System-Flag       : Gesetzt\n"
           "\n"
           "STANDARD-E/A-BELEGUNG DES PC/AT\n" +
           SEP +
           "DMA-Controller 1  : 0000h-000Fh\n"
           "Master PIC        : 0020h-0021h\n"
           "PIT 8253/8254     : 0040h-0043h\n"
           "8042 Controller   : 0060h / 0064h\n"
           "RTC / CMOS        : 0070h-0071h\n"
           "DMA-Seitenregister : 0080h-008Fh\n"
           "Slave PIC         : 00A0h-00A1h\n"
           "DMA-Controller 2  : 00C0h-00DEh\n"
           "\n";
}

LegacyInfo record_ebda() {
    // Zeroing the record matters: unread_ports = 0 lets the port values be printed, and
    // lpt4_present = 0 keeps the LPT4 line out.
    LegacyInfo l{};
    l.com_ports[0] = 0x03F8;
    l.com_ports[2] = 0x03E8;
    // No probe runs on this record, so the counts have to be kept in step with the filled slots by
    // hand.
    l.com_count = 2;
    l.lpt_ports[0] = 0x03BC;
    l.lpt_count = 1;
    l.equipment_word = 0x4221;
    l.base_memory_kb = 639;
    l.bda_40_0e = 0x9FC0;
    l.ebda_valid = 1;
    l.ebda_segment = 0x9FC0;
    l.keyboard_flags = 0x20;
    l.video_mode = 0x03;
    l.text_columns = 80;
    l.timer_ticks = 662316;
    l.hard_disk_count = 1;
    l.pic_master_imr = 0xB8;
    l.pic_slave_imr = 0x9D;
    l.kbc_status = 0x1C;
    return l;
}

}  // namespace

TEST(LegacyOutput, ScreenPageAndReportBlock) {
    LegacyInfo l = record_ebda();
    AttachedMachine a;
    show_legacy(l);
    EXPECT_EQ(a.out(), std::string("\nKLASSISCHE PC-HARDWARE / ANSCHL\x9ASSE\n") + SEP + body_ebda() +
                           "HINWEIS: Die E/A-Belegung beschreibt die PC/AT-Standardarchitektur.\n"
                           "      Sie belegt nicht, dass jeder Controller\n"
                           "      oder physische Anschluss installiert ist.\n"
                           "HINWEIS: CMOS-, DMA- und Tastaturdatenregister bleiben unber\x81hrt.\n"
                           "\n");
    // The report puts a separator above the title and a blank line below the second one, while the
    // screen starts with a blank line. The first note also has its own wording in each.
    EXPECT_EQ(report_text([&](FILE* f) { write_legacy(f, l); }),
              std::string(SEP) + "KLASSISCHE PC-HARDWARE / ANSCHL\x9ASSE\n" + SEP + "\n" + body_ebda() +
                  "HINWEIS: Die E/A-Belegung entspricht dem PC/AT-Standard und\n"
                  "      belegt nicht, dass jeder Controller oder Anschluss\n"
                  "      physisch vorhanden ist.\n"
                  "HINWEIS: CMOS-, DMA- und Tastaturdatenregister bleiben unber\x81hrt.\n"
                  "\n");
}

TEST(LegacyOutput, Lpt4ListedWithoutEbdaLines) {
    LegacyInfo l = record_ebda();
    // Turns the EBDA record into an LPT4 one. The flag and the segment are cleared together, as
    // the probe does for a word that is not a segment.
    l.bda_40_0e = 0x0278;
    l.ebda_valid = 0;
    l.ebda_segment = 0;
    l.lpt4_present = 1;
    l.lpt4_port = 0x0278;
    // Above 2147483647, the largest signed 32-bit value, so printing it as signed would give
    // -294967296.
    l.timer_ticks = 4000000000u;
    AttachedMachine a;
    show_legacy(l);
    const std::string out = a.out();
    // The blank line follows the 40:0E line at once, leaving no room for the two EBDA lines.
    EXPECT_NE(out.find("BIOS-Timer-Ticks  : 4000000000\nBDA 40:0E        : 0278h\n\nSERIELLE"), std::string::npos);
    EXPECT_EQ(out.find("EBDA"), std::string::npos);
    // The count stays at 1 although LPT4 is listed below it.
    EXPECT_NE(out.find("Vom BIOS gemeldet : 1\n"
                       "LPT1              : 03BCh\n"
                       "LPT2              : Nicht gemeldet\n"
                       "LPT3              : Nicht gemeldet\n"
                       "LPT4              : 0278h\n\nINTERRUPT"),
              std::string::npos);
    const std::string rep = report_text([&](FILE* f) { write_legacy(f, l); });
    EXPECT_NE(rep.find("LPT4              : 0278h\n\nINTERRUPT"), std::string::npos);
    EXPECT_EQ(rep.find("EBDA"), std::string::npos);
}
