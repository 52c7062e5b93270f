/*
 * Tests the Micro Channel section in three steps: probing through INT 15h and the POS ports,
 * decoding adapter bytes, and printing. The probe tests run against an emulated BIOS whose call
 * log is turned into a short string, so the order of setup and release calls is checked as well as
 * the resulting record. The decoder tests feed single POS bytes into a slot, and the output tests
 * print records filled in by hand, so neither depends on the probe. Expected page texts are put
 * together from shared pieces, because screen and report differ only in title, indentation and
 * adapter database line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sections/mca/mca.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;

namespace {

// With accept false the emulated BIOS refuses to put this slot into setup mode, which is how the
// tests end the probe's slot loop.
emu::McaSlotState slot(std::array<uint8_t, 8> pos, bool accept = true) {
    emu::McaSlotState s;
    s.pos = pos;
    s.accept = accept;
    return s;
}

// A Micro Channel BIOS: system configuration table at F000:E6F5 with the
// given feature byte, POS base 0100h, and the given slots.
struct McaMachine : AttachedMachine {
    explicit McaMachine(uint8_t feature1 = 0x76, bool pos_service = true) {
        // The probe takes the model from byte 2 (F8h), the submodel from byte 3 (04h), the
        // revision from byte 4 (01h) and the feature byte from byte 5. The differing values reveal
        // a mixed-up offset.
        const uint8_t table[8] = {0x08, 0x00, 0xF8, 0x04, 0x01, feature1, 0x00, 0x00};
        // F000:E6F5 as a linear address is F0000h + E6F5h = FE6F5h. It must agree with the ES:BX
        // answer set below.
        for (uint32_t i = 0; i < 8; i++) m.at(0xFE6F5 + i) = table[i];
        emu::RegAnswer c0;
        // The first number is a mask, the second the value: only AH is answered here, with 00h for
        // success.
        c0.set(emu::R_EAX, 0xFF00, 0x0000);
        c0.set(emu::R_EBX, 0xFFFF, 0xE6F5);
        c0.set(emu::R_ES, 0xFFFF, 0xF000);
        m.sysconf.c0 = c0;
        m.sysconf.pos_service = pos_service;
        m.sysconf.pos_base = 0x0100;
        m.ports[0x0100] = 0x55;  // never read outside setup mode
        // calls() and the port checks read this log, so it has to be on before the probe runs.
        m.log_calls = true;
    }
    // Fills the record with AAh first, so a field the probe forgets to set can't pass as a correct
    // zero.
    McaInfo probe() {
        McaInfo mi;
        std::memset(&mi, 0xAA, sizeof mi);
        probe_mca(mi);
        return mi;
    }
    // The INT 15h calls as "C0", "C400", "C401/n", "C402", port reads as "P".
    std::string calls() const {
        std::string s;
        for (const auto& r : m.log) {
            if (r.kind == emu::CallRecord::PORT_IN) {
                // No blank before the letter, so reads stick to the call that came before them:
                // eight reads after setting up slot 1 give "C401/1PPPPPPPP".
                s += "P";
                continue;
            }
            if (!s.empty()) s += " ";
            char b[16];
            uint16_t ax = (uint16_t)r.in.eax;
            // Compares AH alone, since AL has no meaning for this function and may hold anything.
            if ((ax >> 8) == 0xC0) {
                std::snprintf(b, sizeof b, "C0");
            } else if (ax == 0xC401) {
                // The slot number is passed in BL, so BL = 3 gives "C401/3".
                std::snprintf(b, sizeof b, "C401/%u", (unsigned)(r.in.ebx & 0xFF));
            } else {
                // Prints C400 and C402, but also any unexpected function, which then breaks the
                // comparison instead of going unnoticed.
                std::snprintf(b, sizeof b, "%04X", ax);
            }
            s += b;
        }
        return s;
    }
};

// Bytes 0 and 1 are the adapter ID, low byte first, so FF DD is DDFFh. Bit 0 of byte 2 is the
// enable bit, set in 5Dh.
const std::array<uint8_t, 8> ESDI = {0xFF, 0xDD, 0x5D, 0x20, 0, 0, 0, 0};
const std::array<uint8_t, 8> ETHER = {0xC0, 0x6F, 0x07, 0xCB, 0xC9, 0x02, 0, 0};
// An ID of FFFFh means that no adapter answers in this slot.
const std::array<uint8_t, 8> EMPTY = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::array<uint8_t, 8> SCSI = {0xFE, 0x8E, 0x01, 0, 0, 0, 0, 0};

}  // namespace

// Slot 5 refuses while slot 6 would accept again. A result of four readable slots therefore shows
// that the loop stops at the first refusal and does not skip over it.
TEST(McaProbe, SlotLoopEndsAtTheRefusedSlotAndReleasesEverySlot) {
    McaMachine p;
    p.m.sysconf.slots = {slot(ESDI), slot(ETHER), slot(EMPTY), slot(SCSI), slot(SCSI, false), slot(SCSI)};
    McaInfo mi = p.probe();
    EXPECT_EQ(mi.sysconf_valid, 1);
    EXPECT_EQ(mi.sys_model, 0xF8);
    EXPECT_EQ(mi.sys_submodel, 0x04);
    EXPECT_EQ(mi.bios_revision, 0x01);
    EXPECT_EQ(mi.feature1, 0x76);
    EXPECT_EQ(mi.mca_present, 1);
    EXPECT_EQ(mi.pos_bios_ok, 1);
    EXPECT_EQ(mi.pos_base, 0x0100);
    EXPECT_EQ(mi.readable_slots, 4);
    EXPECT_EQ(mi.adapters_found, 3);  // the empty slot is not an adapter
    // One release comes before the first setup, one after each slot and one at the end. The
    // refused slot 5 is released too, but its ports are not read. A slot left in setup mode would
    // keep answering at the POS ports.
    EXPECT_EQ(p.calls(),
              "C0 C400 C402 "
              "C401/1PPPPPPPP C402 C401/2PPPPPPPP C402 C401/3PPPPPPPP C402 C401/4PPPPPPPP C402 "
              "C401/5 C402 C402");
    // Reads must stay within the eight POS registers, the base 0100h plus 0 to 7.
    for (const auto& r : p.m.log) {
        if (r.kind == emu::CallRecord::PORT_IN) {
            EXPECT_GE(r.port, 0x0100);
            EXPECT_LE(r.port, 0x0107);
        }
    }
    EXPECT_EQ(mi.slots[0].slot_number, 1);
    EXPECT_EQ(mi.slots[0].readable, 1);
    EXPECT_EQ(mi.slots[0].adapter_present, 1);
    EXPECT_EQ(mi.slots[0].adapter_id, 0xDDFF);
    EXPECT_EQ(0, std::memcmp(mi.slots[1].pos, ETHER.data(), 8));
    EXPECT_EQ(mi.slots[2].adapter_id, 0xFFFF);
    EXPECT_EQ(mi.slots[2].adapter_present, 0);
    EXPECT_EQ(mi.slots[2].readable, 1);
    EXPECT_EQ(mi.slots[3].adapter_id, 0x8EFE);
    // The refused slot keeps its number and nothing else; later ones stay zero.
    EXPECT_EQ(mi.slots[4].slot_number, 5);
    // The record was filled with AAh before the probe, so these zeros were really written.
    EXPECT_EQ(mi.slots[4].readable, 0);
    EXPECT_EQ(mi.slots[4].adapter_id, 0);
    EXPECT_EQ(mi.slots[5].slot_number, 0);
    // Slots count from 1, so 0 means that none is left in setup mode.
    EXPECT_EQ(p.m.pos_setup_slot, 0);
}

// No slot refuses here, so only the upper limit can end the loop. The missing "C401/9" shows that
// a ninth slot is not even tried.
TEST(McaProbe, EightSlotsAtMost) {
    McaMachine p;
    p.m.sysconf.slots.assign(8, slot(SCSI));
    McaInfo mi = p.probe();
    EXPECT_EQ(mi.readable_slots, 8);
    EXPECT_EQ(mi.adapters_found, 8);
    EXPECT_EQ(p.calls().find("C401/9"), std::string::npos);
}

// Each block makes the probe stop one stage later. The call strings show that nothing further is
// asked of the BIOS after a stage has failed.
TEST(McaProbe, StagesThatStopEarly) {
    {  // no system configuration service
        AttachedMachine a;
        a.m.log_calls = true;
        McaInfo mi;
        std::memset(&mi, 0xAA, sizeof mi);
        probe_mca(mi);
        EXPECT_EQ(mi.sysconf_valid, 0);
        EXPECT_EQ(mi.mca_present, 0);
        EXPECT_EQ(mi.sys_model, 0);
        // The one logged call is the request for the configuration table. Its failure must end the
        // probe.
        EXPECT_EQ(a.m.log.size(), 1u);
    }
    {  // carry clear but AH not 00h: no table
        McaMachine p;
        // Overrides only the AH answer of the constructor. The table and its address stay valid,
        // so the probe has to reject it on AH alone.
        p.m.sysconf.c0->set(emu::R_EAX, 0xFF00, 0x8600);
        EXPECT_EQ(p.probe().sysconf_valid, 0);
    }
    {  // feature byte 70h: no Micro Channel, no POS access
        McaMachine p(0x70);
        // The slot would be readable, so the zero count below comes from the feature byte and not
        // from a lack of slots.
        p.m.sysconf.slots = {slot(ESDI)};
        McaInfo mi = p.probe();
        EXPECT_EQ(mi.sysconf_valid, 1);
        EXPECT_EQ(mi.feature1, 0x70);
        EXPECT_EQ(mi.mca_present, 0);
        EXPECT_EQ(mi.pos_bios_ok, 0);
        EXPECT_EQ(mi.readable_slots, 0);
        EXPECT_EQ(p.calls(), "C0");
    }
    {  // Micro Channel bit but the POS service refuses (carry set, AH left)
        McaMachine p(0x76, false);
        emu::RegAnswer refuse;
        refuse.cf = 1;
        // The answer sets carry but no AH value, so the probe has to look at the carry flag to see
        // the refusal.
        p.m.sysconf.c4_refusal = refuse;
        p.m.sysconf.slots = {slot(ESDI)};
        McaInfo mi = p.probe();
        EXPECT_EQ(mi.mca_present, 1);
        EXPECT_EQ(mi.pos_bios_ok, 0);
        EXPECT_EQ(mi.readable_slots, 0);
        EXPECT_EQ(p.calls(), "C0 C400");
    }
    {  // slot 1 refused at once
        McaMachine p;
        // Access to the POS service works, and only the slot refuses. pos_bios_ok therefore stays
        // 1 with no readable slots, and the releases still take place.
        p.m.sysconf.slots = {slot(ESDI, false)};
        McaInfo mi = p.probe();
        EXPECT_EQ(mi.pos_bios_ok, 1);
        EXPECT_EQ(mi.readable_slots, 0);
        EXPECT_EQ(p.calls(), "C0 C400 C402 C401/1 C402 C402");
    }
}

// Covers the lookup order: the built-in table first, then MCA.DAT, then the fallback text. The
// first two lookups run before the file exists, so a failed attempt to find it must not be
// remembered.
TEST(McaNames, BuiltInFirstThenMcaDat) {
    TempCwd cwd;
    EXPECT_STREQ(mca_adapter_name(0x8EFE), "IBM PS/2 SCSI Adapter without Cache");
    EXPECT_STREQ(mca_adapter_name(0x1234), "Unbekannter MCA-Adapter");
    // The first line gives a built-in ID another name, which must be ignored. The third has its ID
    // in small letters and must still match 0ABCh.
    cwd.write("MCA.DAT", "8EFE  Anderer Name\n1234  Testadapter/A\n0abc  Kleine Kennung\n");
    EXPECT_STREQ(mca_adapter_name(0x8EFE), "IBM PS/2 SCSI Adapter without Cache");
    EXPECT_STREQ(mca_adapter_name(0x1234), "Testadapter/A");
    EXPECT_STREQ(mca_adapter_name(0x0ABC), "Kleine Kennung");
    EXPECT_STREQ(mca_adapter_name(0x4321), "Unbekannter MCA-Adapter");
    // shared texts and the two ends of the table
    EXPECT_STREQ(mca_adapter_name(0x83FF), mca_adapter_name(0x8EFF));
    EXPECT_STREQ(mca_adapter_name(0xEFE5), "IBM PS/2 Adapter/A for Ethernet Networks");
    EXPECT_STREQ(mca_adapter_name(0x0F1F), "Adaptec AHA-1640 SCSI Host Adapter");
    EXPECT_STREQ(mca_adapter_name(0xFCFF), "IBM 2-8MB 80386 Memory Expansion Option");
}

// The level is in bits 2 to 5 of byte 2: 5Dh shifted right by 2 is 17h, and its low four bits are
// 7. Bit 6 is the fairness flag. Bits 4 and 5 of byte 3 give the burst in steps of 8 words, so 20h
// is 2 and means 16 words. C3h and FFh check that the neighbouring bits are masked out.
TEST(McaDecode, EsdiFields) {
    struct Case {
        uint8_t pos2, pos3;
        uint16_t level;
        const char* fair;
        const char* burst;
    };
    const Case cases[] = {
        {0x5D, 0x20, 7, "Ein", "16-Wort-Burst"},
        {0x01, 0x00, 0, "Aus", "Deaktiviert"},
        {0x3C, 0x10, 15, "Aus", "8-Wort-Burst"},
        {0xC3, 0xFF, 0, "Ein", "24-Wort-Burst"},
    };
    for (const Case& k : cases) {
        McaSlot s{};
        s.pos[2] = k.pos2;
        s.pos[3] = k.pos3;
        EXPECT_EQ(mca_esdi_arb_level(s), k.level);
        EXPECT_STREQ(mca_esdi_fairness_text(s), k.fair);
        EXPECT_STREQ(mca_esdi_burst_text(s), k.burst);
    }
}

TEST(McaDecode, EthernetFields) {
    McaSlot s{};
    struct Io {
        uint8_t pos2;
        uint16_t base;
    };
    // Bits 1 to 4 of byte 2 times 16 are added to 0200h: 07h leaves 06h, which gives 0260h. E1h
    // has only bits outside the field set and must stay at 0200h.
    for (const Io& k : {Io{0x07, 0x260}, Io{0x00, 0x200}, Io{0x1E, 0x3E0}, Io{0xE1, 0x200}}) {
        s.pos[2] = k.pos2;
        EXPECT_EQ(mca_ether_io_base(s), k.base);
    }
    struct Ram {
        uint8_t pos3;
        uint32_t start;
    };
    // The upper six bits of byte 3 are the address in units of 4 KB: CBh without its low two bits
    // is C8h, giving C8000h. The accepted bytes all have bit 1 set. C0h lacks it and E2h lies
    // beyond the D range, so both give 0 for unknown.
    for (const Ram& k : {Ram{0xCB, 0xC8000}, Ram{0xC2, 0xC0000}, Ram{0xC7, 0xC4000}, Ram{0xCE, 0xCC000},
                         Ram{0xD3, 0xD0000}, Ram{0xD6, 0xD4000}, Ram{0xDA, 0xD8000}, Ram{0xDF, 0xDC000},
                         Ram{0x00, 0}, Ram{0xC0, 0}, Ram{0xE2, 0}}) {
        s.pos[3] = k.pos3;
        EXPECT_EQ(mca_ether_shared_ram(s), k.start) << std::hex << (int)k.pos3;
    }
    struct Rom {
        uint8_t pos4;
        int result;
        uint32_t start, size;
    };
    // The low two bits of byte 4 choose the size: 0 is 16 KB, 1 is 32 KB, 3 is 64 KB and 2 means
    // disabled (result 0). The other bits are the start: C9h is 32 KB at C8000h. C5h would put 32
    // KB at C4000h, which is not a multiple of its size, so the result is -1.
    for (const Rom& k : {Rom{0xC9, 1, 0xC8000, 32768}, Rom{0xC0, 1, 0xC0000, 16384}, Rom{0xC3, 1, 0xC0000, 65536},
                         Rom{0xD3, 1, 0xD0000, 65536}, Rom{0xDC, 1, 0xDC000, 16384}, Rom{0xC2, 0, 0, 0},
                         Rom{0xCE, 0, 0, 0}, Rom{0x02, 0, 0, 0}, Rom{0xC5, -1, 0, 0}, Rom{0xCD, -1, 0, 0},
                         Rom{0x00, -1, 0, 0}}) {
        s.pos[4] = k.pos4;
        // Start from 1 so that the zeros expected for results 0 and -1 must be written by the
        // function.
        uint32_t start = 1, size = 1;
        EXPECT_EQ(mca_ether_bios_rom(s, &start, &size), k.result) << std::hex << (int)k.pos4;
        EXPECT_EQ(start, k.start);
        EXPECT_EQ(size, k.size);
    }
    const uint16_t irqs[4] = {3, 4, 10, 15};
    for (uint8_t v = 0; v < 8; v++) {
        // The upper bits are set on purpose, and v runs past 3, to show that only bits 0 and 1
        // count. For v = 6 the byte is F6h, the index 2 and the IRQ 10.
        s.pos[5] = (uint8_t)(0xF0 | v);
        EXPECT_EQ(mca_ether_irq(s), irqs[v & 3]);
    }
}

namespace {

const char* const SEP = "------------------------------------------------------------\n";

// Builds the record a probe would deliver, without a machine. The two counters are set by hand and
// must fit the slots below: four readable ones, of which the empty one is no adapter.
McaInfo ps2_record() {
    McaInfo mi{};
    mi.sysconf_valid = 1;
    mi.sys_model = 0xF8;
    mi.sys_submodel = 0x00;
    mi.bios_revision = 0x00;
    mi.feature1 = 0x76;
    mi.mca_present = 1;
    mi.pos_bios_ok = 1;
    mi.pos_base = 0x0100;
    mi.readable_slots = 4;
    mi.adapters_found = 3;
    const std::array<uint8_t, 8>* pos[4] = {&ESDI, &ETHER, &EMPTY, &SCSI};
    for (int i = 0; i < 4; i++) {
        McaSlot& s = mi.slots[i];
        s.slot_number = (uint8_t)(i + 1);
        s.readable = 1;
        std::memcpy(s.pos, pos[i]->data(), 8);
        // Combined as the probe does it, e.g. DDh and FFh to DDFFh. Has to follow the memcpy,
        // which supplies both bytes.
        s.adapter_id = (uint16_t)(s.pos[1] << 8 | s.pos[0]);
        s.adapter_present = s.adapter_id != 0xFFFF;
    }
    // Clears the enable bit but leaves the ID bytes alone, so the name is still found.
    mi.slots[3].pos[2] = 0x00;  // a disabled adapter
    return mi;
}

// The slot lines with the given indentation (two blanks on screen, one in the report).
std::string slots_text(const std::string& in) {
    // The indentation goes before the lines inside a slot, not before its heading or the blank
    // lines. The values follow from the bytes in ps2_record, so a change there must be made here
    // as well.
    return "\nSteckplatz 1\n" + in + "Adapter ID       : DDFFh\n" + in + "Adapter          : IBM ESDI Fixed Disk Controller\n" +
           in + "POS-Register     : FF DD 5D 20 00 00 00 00\n" + in + "Adapter aktiv    : Aktiviert\n" + "\n" + in +
           "ESDI-KONFIGURATION\n" + in + "----------------------------------------------------------\n" + in +
           "E/A-Bereich       : 3510h-3517h\n" + in + "IRQ               : 14\n" + in + "DMA-Arbitrierung  : Stufe 7\n" +
           in + "DMA-Burst-L\x84nge   : 16-Wort-Burst\n" + in + "Fairness-Modus    : Ein\n" +
           "\nSteckplatz 2\n" + in + "Adapter ID       : 6FC0h\n" + in +
           "Adapter          : WD EtherCard PLUS/A (WD8003E/A or WD8003ET/A)\n" + in +
           "POS-Register     : C0 6F 07 CB C9 02 00 00\n" + in + "Adapter aktiv    : Aktiviert\n" + "\n" + in +
           "ETHERNET-KONFIGURATION\n" + in + "----------------------------------------------------------\n" + in +
           "E/A-Bereich       : 0260h-027Fh\n" + in + "Gemeinsamer RAM   : C8000h-CBFFFh (16 KB)\n" + in +
           "BIOS ROM          : C8000h-CFFFFh (32 KB)\n" + in + "IRQ               : 10\n" +
           "\nSteckplatz 3\n" + in + "Adapter ID       : FFFFh\n" + in + "Status           : Leer\n" +
           "\nSteckplatz 4\n" + in + "Adapter ID       : 8EFEh\n" + in + "Adapter          : IBM PS/2 SCSI Adapter without Cache\n" +
           in + "POS-Register     : FE 8E 00 00 00 00 00 00\n" + in + "Adapter aktiv    : Deaktiviert\n";
}

// The values mirror ps2_record. The database line is the only part that depends on the
// surroundings, namely on whether MCA.DAT is present.
std::string head_lines(const char* db) {
    return std::string(
               "BIOS-Modell       : F8h\n"
               "BIOS-Untermodell  : 00h\n"
               "BIOS Revision     : 00h\n"
               "Merkmalsbyte 1    : 76h\n"
               "MCA               : Vorhanden\n"
               "POS-BIOS-Zugriff  : Verf\x81gbar\n"
               "POS-Basisadresse  : 0100h\n"
               "Lesbare Steckpl\x84tze : 4\n"
               "Gefundene Adapter : 3\n"
               "Adapter-Datenbank : ") +
           db + "\n\nMCA-ADAPTER\n" + SEP;
}

// Closes the adapter list, even when the list is empty.
const char* const NOTE =
    "\nHINWEIS: POS-Register wurden nur gelesen.\n"
    "      Es wurden keine MCA-Konfigurationswerte ge\x84ndert.\n\n";

}  // namespace

// Prints one record twice, with MCA.DAT added in between. ID 1234h does not occur in any slot, so
// the file changes the database line and none of the names.
TEST(McaOutput, ScreenPageAndReportBlockWithAdapters) {
    TempCwd cwd;
    McaInfo mi = ps2_record();
    AttachedMachine a;
    show_mca(mi);
    EXPECT_EQ(a.out(), std::string("\nMICRO-CHANNEL-ARCHITEKTUR\n") + SEP + head_lines("Interne Ersatzdaten") +
                           slots_text("  ") + NOTE);
    cwd.write("MCA.DAT", "1234 X\n");
    EXPECT_EQ(report_text([&](FILE* f) { write_mca(f, mi); }),
              std::string(SEP) + "MICRO-CHANNEL-ARCHITEKTUR\n" + SEP + "\n" + head_lines("Intern + MCA.DAT") +
                  slots_text(" ") + NOTE);
}

// Takes one record through the stages by setting more fields each time. Since each block builds on
// the one before, their order matters.
TEST(McaOutput, StagesEndTheSectionAfterTheirStatusLine) {
    McaInfo mi{};
    const std::string title = std::string("\nMICRO-CHANNEL-ARCHITEKTUR\n") + SEP;
    const std::string rtitle = std::string(SEP) + "MICRO-CHANNEL-ARCHITEKTUR\n" + SEP + "\n";
    const std::string none = "Systemkonfig.-BIOS : Nicht unterst\x81tzt\nMCA               : Nicht erkannt\n\n";
    {
        AttachedMachine a;
        show_mca(mi);
        EXPECT_EQ(a.out(), title + none);
        EXPECT_EQ(report_text([&](FILE* f) { write_mca(f, mi); }), rtitle + none);
    }
    mi.sysconf_valid = 1;
    mi.sys_model = 0xFC;
    mi.sys_submodel = 0x01;
    mi.feature1 = 0x70;
    const std::string feat =
        "BIOS-Modell       : FCh\nBIOS-Untermodell  : 01h\nBIOS Revision     : 00h\nMerkmalsbyte 1    : 70h\n";
    {
        AttachedMachine a;
        show_mca(mi);
        EXPECT_EQ(a.out(), title + feat + "MCA               : Nicht erkannt\n\n");
    }
    // 72h is 70h plus the Micro Channel bit. The flag is set as well, since nothing here derives
    // it from the byte.
    mi.feature1 = 0x72;
    mi.mca_present = 1;
    const std::string feat72 =
        "BIOS-Modell       : FCh\nBIOS-Untermodell  : 01h\nBIOS Revision     : 00h\nMerkmalsbyte 1    : 72h\n"
        "MCA               : Vorhanden\n";
    {
        AttachedMachine a;
        show_mca(mi);
        EXPECT_EQ(a.out(), title + feat72 + "POS-BIOS-Zugriff  : Nicht verf\x81gbar\n\n");
        EXPECT_EQ(report_text([&](FILE* f) { write_mca(f, mi); }),
                  rtitle + feat72 + "POS-BIOS-Zugriff  : Nicht verf\x81gbar\n\n");
    }
    mi.pos_bios_ok = 1;
    mi.pos_base = 0x0100;
    {
        // This is the only stage that reaches the database line, so it needs a directory without
        // MCA.DAT. The heading and the note must appear although there are no slots.
        TempCwd cwd;
        AttachedMachine a;
        show_mca(mi);
        EXPECT_EQ(a.out(), title + feat72 +
                               "POS-BIOS-Zugriff  : Verf\x81gbar\n"
                               "POS-Basisadresse  : 0100h\n"
                               "Lesbare Steckpl\x84tze : 0\n"
                               "Gefundene Adapter : 0\n"
                               "Adapter-Datenbank : Interne Ersatzdaten\n"
                               "\nMCA-ADAPTER\n" +
                               SEP + NOTE);
    }
}

TEST(McaOutput, EthernetUnknownCodesAndNoBlockForIntegratedEsdi) {
    McaSlot s{};
    s.slot_number = 3;
    s.readable = 1;
    s.adapter_present = 1;
    s.adapter_id = 0x6FC0;
    // Byte 2 is 00h, so the adapter is disabled, yet its configuration is still printed. 00h in
    // byte 3 and CDh in byte 4 have no valid decoding and read "Unbekannt", while 03h in byte 5
    // gives IRQ 15.
    const uint8_t pos[8] = {0xC0, 0x6F, 0x00, 0x00, 0xCD, 0x03, 0x00, 0x00};
    std::memcpy(s.pos, pos, 8);
    {
        AttachedMachine a;
        show_mca_slot(s);
        EXPECT_EQ(a.out(),
                  "\nSteckplatz 3\n"
                  "  Adapter ID       : 6FC0h\n"
                  "  Adapter          : WD EtherCard PLUS/A (WD8003E/A or WD8003ET/A)\n"
                  "  POS-Register     : C0 6F 00 00 CD 03 00 00\n"
                  "  Adapter aktiv    : Deaktiviert\n"
                  "\n"
                  "  ETHERNET-KONFIGURATION\n"
                  "  ----------------------------------------------------------\n"
                  "  E/A-Bereich       : 0200h-021Fh\n"
                  "  Gemeinsamer RAM   : Unbekannt\n"
                  "  BIOS ROM          : Unbekannt\n"
                  "  IRQ               : 15\n");
    }
    // CEh has size code 2, which means a disabled ROM. The text must differ from the unknown code
    // CDh above.
    s.pos[4] = 0xCE;
    EXPECT_EQ(report_text([&](FILE* f) { write_mca_slot(f, s); }),
              "\nSteckplatz 3\n"
              " Adapter ID       : 6FC0h\n"
              " Adapter          : WD EtherCard PLUS/A (WD8003E/A or WD8003ET/A)\n"
              " POS-Register     : C0 6F 00 00 CE 03 00 00\n"
              " Adapter aktiv    : Deaktiviert\n"
              "\n"
              " ETHERNET-KONFIGURATION\n"
              " ----------------------------------------------------------\n"
              " E/A-Bereich       : 0200h-021Fh\n"
              " Gemeinsamer RAM   : Unbekannt\n"
              " BIOS ROM          : Deaktiviert\n"
              " IRQ               : 15\n");

    // The remaining bytes are still those of the Ethernet adapter. That no configuration block
    // follows shows that the ID alone selects it, and that this ESDI controller has none, unlike
    // DDFFh.
    s.adapter_id = 0xDF9F;
    s.pos[0] = 0x9F;
    s.pos[1] = 0xDF;
    s.pos[2] = 0x01;
    EXPECT_EQ(report_text([&](FILE* f) { write_mca_slot(f, s); }),
              "\nSteckplatz 3\n"
              " Adapter ID       : DF9Fh\n"
              " Adapter          : IBM Integrated Enhanced ESDI Controller\n"
              " POS-Register     : 9F DF 01 00 CE 03 00 00\n"
              " Adapter aktiv    : Aktiviert\n");
}
