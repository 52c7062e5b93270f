// DOS and memory probing, the memory and diagnostics pages and the report's
// SYSTEM, SPEICHER and DIAGNOSE blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emu/answer.h"
#include "sections/memory/memory.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;

namespace {

// Checks the path from emulated hardware to printed text in two halves. The ProbeSystem tests set
// up a machine, run probe_system and compare the call log or the resulting SysInfo record. The
// output tests skip the probe: they build a SysInfo with sys(), adjust a few fields and compare
// the complete screen page or report block, byte for byte. Screen text is collected by an
// AttachedMachine, which must exist before a show function is called, while report text comes back
// from report_text.
const std::string SEP = std::string(60, '-') + "\n";

emu::RegAnswer ax_answer(uint16_t ax) {
    emu::RegAnswer a;
    a.set(emu::R_EAX, 0xFFFF, ax);
    return a;
}

// Gives the machine a driver at C83F:0010 that answers function 00h with version, revision and HMA
// flag, and function 08h with largest block and total free memory in KB. The revision is fixed at
// 0x0350, which is why that value recurs in the expected records below. BL is left unset for
// function 08h, so a case that wants an error code adds it afterwards.
void install_xms(emu::Machine& m, uint16_t version, uint16_t hma, uint16_t largest, uint16_t free_kb) {
    m.xms.present = true;
    m.xms.seg = 0xC83F;
    m.xms.off = 0x0010;
    m.xms.fn00.set(emu::R_EAX, 0xFFFF, version);
    m.xms.fn00.set(emu::R_EBX, 0xFFFF, 0x0350);
    m.xms.fn00.set(emu::R_EDX, 0xFFFF, hma);
    m.xms.fn08.set(emu::R_EAX, 0xFFFF, largest);
    m.xms.fn08.set(emu::R_EDX, 0xFFFF, free_kb);
}

TEST(ProbeSystem, AsksWithTheNamedRegisters) {
    AttachedMachine am;
    install_xms(am.m, 0x0300, 1, 1000, 2000);
    am.m.log_calls = true;
    SysInfo s;
    probe_system(s);
    // Stops the test here on a wrong count, since the lines below index the log up to l[6]. The
    // order is DOS version, INT 12h, INT 15h, two INT 2Fh calls, then two far calls into the
    // driver.
    ASSERT_EQ(am.m.log.size(), 7u);
    const auto& l = am.m.log;
    EXPECT_EQ(l[0].vector, 0x21);
    EXPECT_EQ(l[0].in.eax, 0x3000u);
    EXPECT_EQ(l[1].vector, 0x12);
    EXPECT_EQ(l[2].vector, 0x15);
    EXPECT_EQ(l[2].in.eax, 0x8800u);
    // The OR is zero only if each of the five registers is zero, so one comparison covers them
    // all.
    EXPECT_EQ(l[2].in.ebx | l[2].in.ecx | l[2].in.edx | l[2].in.esi | l[2].in.edi, 0u);
    EXPECT_EQ(l[3].vector, 0x2F);
    EXPECT_EQ(l[3].in.eax, 0x4300u);
    EXPECT_EQ(l[4].in.eax, 0x4310u);
    EXPECT_EQ(l[5].kind, emu::CallRecord::FAR_REGS);
    EXPECT_EQ(l[5].seg, 0xC83F);
    EXPECT_EQ(l[5].off, 0x0010);
    EXPECT_EQ(reg_hi(l[5].in.eax), 0x00);
    EXPECT_EQ(reg_hi(l[6].in.eax), 0x08);
    EXPECT_EQ(reg_lo(l[6].in.ebx), 0x00);  // BL cleared before the free-memory query
}

TEST(ProbeSystem, MachinesAndTheirRecords) {
    // The values in want are positional: DOS major and minor, conventional KB, extended KB and its
    // reported flag, then XMS present, version, revision, HMA, largest KB, free KB, error and
    // free_ok. A case that doesn't set m.dos expects the machine's default, 6.22.
    struct Case {
        const char* name;
        void (*setup)(emu::Machine&);
        SysInfo want;
    };
    const Case cases[] = {
        {"15 MB extended, no XMS driver",
         [](emu::Machine& m) {
             m.int12 = ax_answer(0x0280);
             m.int15_88 = ax_answer(15360);
         },
         {6, 22, 640, 15360, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"XMS driver owns all extended memory",
         [](emu::Machine& m) {
             m.dos = {7, 10};
             // The call succeeds but gives size 0, which counts as not reported: ext_kb and
             // ext_reported both stay 0.
             m.int15_88 = ax_answer(0);
             install_xms(m, 0x0300, 1, 0x7B80, 0x7B80);
         },
         {7, 10, 0, 0, 0, 1, 0x0300, 0x0350, 1, 0x7B80, 0x7B80, 0, 1}},
        {"XMS 2.00, no HMA, free query fails with A0h, AH=88h refused",
         [](emu::Machine& m) {
             m.dos = {5, 0};
             install_xms(m, 0x0200, 0, 0, 0);
             // With AX and DX zero, BL carries the reason, so the record keeps 0xA0 in xms_error
             // and xms_free_ok is 0. The driver itself still counts as present.
             m.xms.fn08.set(emu::R_EBX, 0xFF, 0xA0);
         },
         {5, 0, 0, 0, 0, 1, 0x0200, 0x0350, 0, 0, 0, 0xA0, 0}},
        {"AH=88h with carry set but a size in AX",
         [](emu::Machine& m) {
             // 0x3C00 is 15360 KB, a believable size, yet the carry flag must win: the expected
             // record has 0 KB and not reported.
             emu::RegAnswer a = ax_answer(0x3C00);
             a.cf = 1;
             m.int15_88 = a;
         },
         {6, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"driver answers 4300h but its entry is null",
         [](emu::Machine& m) {
             // A null entry cannot be called, so the record must look as if no driver existed,
             // although the presence check was answered.
             install_xms(m, 0x0300, 1, 1, 1);
             m.xms.seg = 0;
             m.xms.off = 0;
         },
         {6, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        AttachedMachine am;
        c.setup(am.m);
        SysInfo s;
        // Fills the record with junk first. A compared field that probe_system forgot to write
        // would show up as 0xAA bytes instead of passing by chance as zero.
        std::memset(&s, 0xAA, sizeof s);
        probe_system(s);
        SysInfo want = c.want;
        EXPECT_EQ(s.dos_major, want.dos_major) << c.name;
        EXPECT_EQ(s.dos_minor, want.dos_minor) << c.name;
        EXPECT_EQ(s.conv_kb, want.conv_kb) << c.name;
        EXPECT_EQ(s.ext_kb, want.ext_kb) << c.name;
        EXPECT_EQ(s.ext_reported, want.ext_reported) << c.name;
        EXPECT_EQ(s.xms_present, want.xms_present) << c.name;
        EXPECT_EQ(s.xms_version, want.xms_version) << c.name;
        EXPECT_EQ(s.xms_revision, want.xms_revision) << c.name;
        EXPECT_EQ(s.hma_exists, want.hma_exists) << c.name;
        EXPECT_EQ(s.xms_largest_kb, want.xms_largest_kb) << c.name;
        EXPECT_EQ(s.xms_free_kb, want.xms_free_kb) << c.name;
        EXPECT_EQ(s.xms_error, want.xms_error) << c.name;
        EXPECT_EQ(s.xms_free_ok, want.xms_free_ok) << c.name;
    }
}

SysInfo sys(uint16_t ext_kb, uint16_t ext_reported) {
    // Zeroing first means that each XMS field is off unless a test sets it, so the default record
    // describes a machine without a driver.
    SysInfo s;
    std::memset(&s, 0, sizeof s);
    s.dos_major = 6;
    s.dos_minor = 22;
    s.conv_kb = 639;
    s.ext_kb = ext_kb;
    s.ext_reported = ext_reported;
    return s;
}

// The texts are bytes of the DOS code page, where \x81 is a small u with umlaut; saving them as
// UTF-8 characters would break the comparisons.
const std::string RAM_NOTE =
    "HINWEIS: XMS-Werte zeigen den momentan verf\x81gbaren XMS-Speicher,\n"
    "      nicht unbedingt den gesamten physisch installierten RAM.\n";

TEST(MemoryOutput, SizeSuffix) {
    // The rounded size appears from 1024 KB upwards and is cut, not rounded: 65535 / 1024 is 63.99
    // and must print as 63 MB.
    struct {
        uint16_t kb;
        const char* line;
    } cases[] = {
        {1023, "BIOS-Erweit.-RAM : 1023 KB\n"},
        {1024, "BIOS-Erweit.-RAM : 1024 KB  (ca. 1 MB)\n"},
        {15360, "BIOS-Erweit.-RAM : 15360 KB  (ca. 15 MB)\n"},
        {65535, "BIOS-Erweit.-RAM : 65535 KB  (ca. 63 MB)\n"},
    };
    for (const auto& c : cases) {
        AttachedMachine am;
        show_memory(sys(c.kb, 1));
        EXPECT_EQ(am.out(), "\nSPEICHERINFORMATIONEN\n" + SEP + "Konvention. RAM  : 639 KB\n" + c.line +
                                "XMS-Manager      : Nicht erkannt\n\n" + RAM_NOTE + "\n");
    }
}

TEST(MemoryOutput, XmsLinesPageAndReport) {
    SysInfo s = sys(0, 0);
    s.xms_present = 1;
    s.xms_version = 0x0300;
    s.hma_exists = 1;
    // With the free query marked as good, both sizes are printed. 64448 / 1024 is 62.9 and gives
    // 62 MB, while 900 KB stays below the limit and gets no MB suffix.
    s.xms_free_ok = 1;
    s.xms_free_kb = 64448;
    s.xms_largest_kb = 900;
    const std::string body =
        "Konvention. RAM  : 639 KB\n"
        "BIOS-Erweit.-RAM : Nicht gemeldet\n"
        "XMS-Manager      : Vorhanden\n"
        "XMS Version      : 3.00\n"
        "HMA              : Unterst\x81tzt\n"
        "XMS frei gesamt  : 64448 KB  (ca. 62 MB)\n"
        "Gr\x94\xE1ter XMS-Block : 900 KB\n"
        "\n";
    AttachedMachine am;
    show_memory(s);
    EXPECT_EQ(am.out(), "\nSPEICHERINFORMATIONEN\n" + SEP + body + RAM_NOTE + "\n");
    // Page and report share the same body and closing note; only the heading around them differs.
    EXPECT_EQ(report_text([&](FILE* f) { write_memory(f, s); }), SEP + "SPEICHER\n" + SEP + "\n" + body + RAM_NOTE + "\n");

    // The same record is reused, so the old free and largest sizes are still in it. That makes the
    // last check meaningful: with xms_free_ok at 0 the stale 64448 KB must not be printed.
    s.xms_version = 0x0200;
    s.hma_exists = 0;
    s.xms_free_ok = 0;
    s.xms_error = 0xA0;
    const std::string failed =
        "XMS Version      : 2.00\n"
        "HMA              : Nicht gemeldet\n"
        "Freier XMS-Speicher : Abfrage fehlgeschlagen (Fehler A0h)\n"
        "\n";
    std::string report = report_text([&](FILE* f) { write_memory(f, s); });
    EXPECT_NE(report.find(failed), std::string::npos) << report;
    EXPECT_EQ(report.find("XMS frei"), std::string::npos);
}

TEST(MemoryOutput, BcdVersionBothForms) {
    AttachedMachine am;
    // A null file sends the text to the screen. No newline is added, so the two results run
    // together: 3.00 followed by 2.15. The high byte is the major number and the low byte holds
    // two BCD digits.
    print_bcd_version(nullptr, 0x0300);
    print_bcd_version(nullptr, 0x0215);
    EXPECT_EQ(am.out(), "3.002.15");
    EXPECT_EQ(report_text([](FILE* f) { print_bcd_version(f, 0x0200); }), "2.00");
}

TEST(SystemOutput, DosVersionLines) {
    // The minor number is padded to two digits: 5 and 0 must give 5.00.
    struct {
        uint16_t major, minor;
        const char* line;
    } cases[] = {{6, 22, "DOS 6.22"}, {7, 10, "DOS 7.10"}, {5, 0, "DOS 5.00"}};
    for (const auto& c : cases) {
        SysInfo s = sys(0, 0);
        s.dos_major = c.major;
        s.dos_minor = c.minor;
        EXPECT_EQ(report_text([&](FILE* f) { write_system(f, s); }),
                  SEP + "SYSTEM\n" + SEP + "\nBetriebssystem   : " + c.line + "\nPlattform        : DOS\n\n");
    }
}

// The literal is split after \x81 because a hex escape takes as many hex digits as follow it;
// joined up, the b and e of the next word would become part of the number.
const std::string DIAG_HINT =
    "\n[HINWEIS]\n"
    "BIOS INT 15h/88h meldete keinen Erweiterungsspeicher,\n"
    "ein XMS-Manager ist jedoch vorhanden und meldet freien Speicher.\n"
    "Dies kann bei Speicherverwaltung \x81" "ber XMS auftreten.\n";

TEST(DiagnosticsOutput, HintRule) {
    // The hint needs three things at once: no size from the BIOS, a driver present, and a free
    // query that worked. The last three rows each break at least one of them.
    struct {
        const char* name;
        uint16_t ext_reported, xms_present, xms_free_ok;
        int hint;
    } cases[] = {
        {"BIOS silent, XMS answered", 0, 1, 1, 1},
        {"BIOS reported alongside XMS", 1, 1, 1, 0},
        {"no XMS driver", 0, 0, 0, 0},
        {"XMS query failed", 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SysInfo s = sys(c.ext_reported ? 1024 : 0, c.ext_reported);
        s.xms_present = c.xms_present;
        s.xms_free_ok = c.xms_free_ok;
        EXPECT_EQ(memory_hint_holds(s), c.hint) << c.name;
        AttachedMachine am;
        // Screen and report pad the counters differently and end with different sentences, so each
        // form has its own full expected text. The hint paragraph is shared and appears exactly
        // when the count is 1.
        show_diagnostics(s);
        EXPECT_EQ(am.out(), "\nDIAGNOSE\n" + SEP + "Fehler   : 0\nWarnungen : 0\nHinweise : " + std::to_string(c.hint) +
                                "\n" + (c.hint ? DIAG_HINT : "") +
                                "\nOrvendal Hardware Probe f\x81hrt nur lesende Diagnosen durch.\n"
                                "Es werden keine Systemeinstellungen ge\x84ndert.\n\n")
            << c.name;
        EXPECT_EQ(report_text([&](FILE* f) { write_diagnostics(f, s); }),
                  SEP + "DIAGNOSE\n" + SEP + "\nFehler :   0\nWarnungen : 0\nHinweise :  " + std::to_string(c.hint) +
                      "\n" + (c.hint ? DIAG_HINT : "") +
                      "\nOrvendal Hardware Probe \x84ndert keine Systemeinstellungen.\n"
                      "Diagnose- und Hinweisfunktionen verwenden nur Lesezugriffe.\n\n")
            << c.name;
    }
}

}  // namespace
