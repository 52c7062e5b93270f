/*
 * Takes a snapshot of the classic PC hardware from the BIOS data area and three I/O ports, and
 * prints it as a page or a report block. probe_legacy has to fill the LegacyInfo first; the output
 * functions work from that structure alone and read no hardware themselves. Each block is written
 * once, by a function whose FILE pointer is null for the page, and the public show and write
 * functions only choose that pointer. A port that could not be read is marked in unread_ports,
 * which lets the output tell a missing value from a real 0.
 */
#include "sections/legacy/legacy.h"

#include <cstring>

#include "platform/physmem.h"
#include "ui/section_out.h"

// Segment 40h as a linear address: 40h * 16 = 400h. The offsets used below are therefore those of
// the 40:xx notation, and 40:10 is read at 410h.
static const uint32_t BDA_BASE = 0x400u;

uint8_t bda_read_byte(uint16_t offset) { return phys_read_byte(BDA_BASE + offset); }
uint16_t bda_read_word(uint16_t offset) { return phys_read_word(BDA_BASE + offset); }
uint32_t bda_read_dword(uint16_t offset) { return phys_read_dword(BDA_BASE + offset); }

// Counts the used entries wherever they stand, so gaps are allowed: 03F8h, 0, 03E8h, 0 gives 2.
// The result is not the number of the last port in use.
uint16_t count_nonzero_words(const uint16_t* words, uint16_t count) {
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; i++) {
        if (words[i] != 0) n++;
    }
    return n;
}

// The word at 40:0E can hold the segment of the extended BIOS data area or the port of a fourth
// parallel interface, and only its value tells which. Any other value sets neither flag, and the
// raw word is still printed. The fields are set only on a match, so the caller must have cleared
// them.
void classify_bda_40_0e(LegacyInfo& l) {
    uint16_t v = l.bda_40_0e;
    // Segments 8000h to 9FFFh start between 80000h and 9FFF0h, the upper part of conventional
    // memory. None of the port addresses tested below falls in this range.
    if (v >= 0x8000u && v <= 0x9FFFu) {
        l.ebda_valid = 1;
        l.ebda_segment = v;
    } else if (v == 0x0278u || v == 0x0378u || v == 0x03BCu) {
        l.lpt4_present = 1;
        l.lpt4_port = v;
    }
}

// The timer interrupt may carry into a higher byte between the byte reads of
// the tick count, so the doubleword is read until two readings agree. The
// number of tries is bounded: if the count keeps moving, the last reading is
// kept (on a PC whose memory does not change under the program, the first
// two readings always agree).
static uint32_t read_timer_ticks(void) {
    // A carry from 0000FFFFh to 00010000h shows the risk: a reading that mixes old and new bytes
    // could come out as 0001FFFFh.
    uint32_t last = bda_read_dword(0x6C);
    // With the reading above, this makes at most five.
    for (int i = 0; i < 4; i++) {
        uint32_t again = bda_read_dword(0x6C);
        if (again == last) break;
        last = again;
    }
    return last;
}

// A port that gives no answer is marked and left 0: no stand-in is taken as read.
static uint8_t read_port(LegacyInfo& l, uint16_t port, uint8_t unread_bit) {
    if (port_readable(port)) return port_read_byte(port);
    // ORed in, so that the marks of several ports can stand side by side.
    l.unread_ports |= unread_bit;
    return 0;
}

void probe_legacy(LegacyInfo& l) {
    // Needed before the reads: classify_bda_40_0e and read_port only ever set flags and rely on
    // starting from zero.
    std::memset(&l, 0, sizeof l);
    for (uint16_t i = 0; i < 4; i++) l.com_ports[i] = bda_read_word((uint16_t)(0x00 + 2 * i));
    l.com_count = count_nonzero_words(l.com_ports, 4);
    // Only three words, at 08h, 0Ah and 0Ch. The fourth, at 0Eh, has two possible meanings and is
    // read separately, so lpt_count never includes LPT4.
    for (uint16_t i = 0; i < 3; i++) l.lpt_ports[i] = bda_read_word((uint16_t)(0x08 + 2 * i));
    l.lpt_count = count_nonzero_words(l.lpt_ports, 3);
    l.bda_40_0e = bda_read_word(0x0E);
    // Must follow the read of bda_40_0e, its only input.
    classify_bda_40_0e(l);
    l.equipment_word = bda_read_word(0x10);
    l.base_memory_kb = bda_read_word(0x13);
    l.keyboard_flags = bda_read_byte(0x17);
    l.video_mode = bda_read_byte(0x49);
    l.text_columns = bda_read_word(0x4A);
    l.timer_ticks = read_timer_ticks();
    l.hard_disk_count = bda_read_byte(0x75);
    l.pic_master_imr = read_port(l, 0x21, LEGACY_UNREAD_PIC_MASTER);
    l.pic_slave_imr = read_port(l, 0xA1, LEGACY_UNREAD_PIC_SLAVE);
    // Reading the status port leaves the controller's buffers alone. A read of the data port 60h
    // would take a waiting byte away from the keyboard handler.
    l.kbc_status = read_port(l, 0x64, LEGACY_UNREAD_KBC);
}

// ---- output ---------------------------------------------------------------

static const char* buffer_text(uint8_t status, uint8_t bit) { return (status & bit) ? "Voll" : "Leer"; }

// The screen and the report share every line except the few the caller
// writes itself; `f` null means the page.

static void out_bda(FILE* f, const LegacyInfo& l) {
    section_subheading(f, "BIOS-DATENBEREICH");
    section_printf(f, "Ausstattungswort  : %04Xh\n", l.equipment_word);
    section_printf(f, "Konvention. RAM   : %u KB\n", l.base_memory_kb);
    section_printf(f, "Festplatten       : %u\n", l.hard_disk_count);
    section_printf(f, "Bildschirmmodus   : %02Xh\n", l.video_mode);
    section_printf(f, "Textspalten       : %u\n", l.text_columns);
    section_printf(f, "Tastatur-Flags    : %02Xh\n", l.keyboard_flags);
    section_printf(f, "BIOS-Timer-Ticks  : %lu\n", (unsigned long)l.timer_ticks);
    section_printf(f, "BDA 40:0E        : %04Xh\n", l.bda_40_0e);
    if (l.ebda_valid) {
        section_printf(f, "EBDA-Segment      : %04Xh\n", l.ebda_segment);
        // Segment times 16: 9FC0h gives 9FC00h. Five digits suffice, because the highest accepted
        // segment, 9FFFh, gives 9FFF0h.
        section_printf(f, "EBDA physisch     : %05lXh\n", (unsigned long)((uint32_t)l.ebda_segment * 16u));
    }
    section_printf(f, "\n");
}

static void out_serial(FILE* f, const LegacyInfo& l) {
    section_subheading(f, "SERIELLE ANSCHL\x9A" "SSE");
    section_printf(f, "Vom BIOS gemeldet : %u\n", l.com_count);
    // Counts from 1 to match the port names, hence the index i - 1. All four lines appear, so a
    // gap does not shift the later names.
    for (unsigned i = 1; i <= 4; i++) {
        if (l.com_ports[i - 1])
            section_printf(f, "COM%u              : %04Xh\n", i, l.com_ports[i - 1]);
        else
            section_printf(f, "COM%u              : Nicht gemeldet\n", i);
    }
    section_printf(f, "\n");
}

static void out_parallel(FILE* f, const LegacyInfo& l) {
    section_subheading(f, "PARALLELE ANSCHL\x9A" "SSE");
    section_printf(f, "Vom BIOS gemeldet : %u\n", l.lpt_count);
    for (unsigned i = 1; i <= 3; i++) {
        if (l.lpt_ports[i - 1])
            section_printf(f, "LPT%u              : %04Xh\n", i, l.lpt_ports[i - 1]);
        else
            section_printf(f, "LPT%u              : Nicht gemeldet\n", i);
    }
    // Printed only when the word at 40:0E was taken as a port; the number reported above does not
    // count it.
    if (l.lpt4_present) section_printf(f, "LPT4              : %04Xh\n", l.lpt4_port);
    section_printf(f, "\n");
}

// A port's line: its value, or where it gave no answer (only on a machine
// model without access to the ports) that it could not be read.
static void out_port(FILE* f, const char* label, const LegacyInfo& l, uint8_t unread_bit, uint8_t value) {
    // The mark decides, not the value, since 0 is a valid reading: an interrupt mask of 00h means
    // that no IRQ is masked.
    if (l.unread_ports & unread_bit)
        section_printf(f, "%s: Nicht lesbar (kein Zugriff auf /dev/port)\n", label);
    else
        section_printf(f, "%s: %02Xh\n", label, value);
}

static void out_pic_kbc_map(FILE* f, const LegacyInfo& l) {
    section_subheading(f, "INTERRUPT-CONTROLLER");
    out_port(f, "Master PIC IMR    ", l, LEGACY_UNREAD_PIC_MASTER, l.pic_master_imr);
    out_port(f, "Slave PIC IMR     ", l, LEGACY_UNREAD_PIC_SLAVE, l.pic_slave_imr);
    section_printf(f, "IMR-Bedeutung     : Gesetztes Bit = zugeh\x94riger IRQ gesperrt\n\n");
    section_subheading(f, "8042-TASTATURCONTROLLER");
    out_port(f, "Status Port 64h   ", l, LEGACY_UNREAD_KBC, l.kbc_status);
    // Unread, there is nothing to decode: the flag lines would restate a stand-in.
    if (!(l.unread_ports & LEGACY_UNREAD_KBC)) {
        // Bit 0 is the output buffer, bit 1 the input buffer, bit 2 the system flag. A status of
        // 14h has bit 2 set and bits 0 and 1 clear: both buffers empty, flag set.
        section_printf(f, "Ausgabepuffer     : %s\n", buffer_text(l.kbc_status, 0x01));
        section_printf(f, "Eingabepuffer     : %s\n", buffer_text(l.kbc_status, 0x02));
        section_printf(f, "System-Flag       : %s\n", (l.kbc_status & 0x04) ? "Gesetzt" : "Gel\x94scht");
    }
    section_printf(f, "\n");
    section_subheading(f, "STANDARD-E/A-BELEGUNG DES PC/AT");
    // Fixed text from here to the end of the table; nothing in LegacyInfo feeds it, and the
    // closing note of the section tells the reader so.
    section_printf(f, "DMA-Controller 1  : 0000h-000Fh\n");
    section_printf(f, "Master PIC        : 0020h-0021h\n");
    section_printf(f, "PIT 8253/8254     : 0040h-0043h\n");
    section_printf(f, "8042 Controller   : 0060h / 0064h\n");
    section_printf(f, "RTC / CMOS        : 0070h-0071h\n");
    section_printf(f, "DMA-Seitenregister : 0080h-008Fh\n");
    section_printf(f, "Slave PIC         : 00A0h-00A1h\n");
    section_printf(f, "DMA-Controller 2  : 00C0h-00DEh\n");
    section_printf(f, "\n");
}

// These four print a single port block without the section heading, for callers that do not want
// the whole legacy section.
void show_serial_ports(const LegacyInfo& l) { out_serial(nullptr, l); }
void show_parallel_ports(const LegacyInfo& l) { out_parallel(nullptr, l); }
void write_serial_ports(FILE* f, const LegacyInfo& l) { out_serial(f, l); }
void write_parallel_ports(FILE* f, const LegacyInfo& l) { out_parallel(f, l); }

static void out_legacy(FILE* f, const LegacyInfo& l) {
    section_heading(f, "KLASSISCHE PC-HARDWARE / ANSCHL\x9A" "SSE", "KLASSISCHE PC-HARDWARE / ANSCHL\x9A" "SSE");
    out_bda(f, l);
    out_serial(f, l);
    out_parallel(f, l);
    out_pic_kbc_map(f, l);
    if (f) {
        section_printf(f, "HINWEIS: Die E/A-Belegung entspricht dem PC/AT-Standard und\n");
        section_printf(f, "      belegt nicht, dass jeder Controller oder Anschluss\n");
        section_printf(f, "      physisch vorhanden ist.\n");
    } else {
        section_printf(f, "HINWEIS: Die E/A-Belegung beschreibt die PC/AT-Standardarchitektur.\n");
        section_printf(f, "      Sie belegt nicht, dass jeder Controller\n");
        section_printf(f, "      oder physische Anschluss installiert ist.\n");
    }
    // This holds because probe_legacy reads just ports 21h, A1h and 64h. Another port read added
    // there must not make the sentence false.
    section_printf(f, "HINWEIS: CMOS-, DMA- und Tastaturdatenregister bleiben unber\x81hrt.\n\n");
}

void show_legacy(const LegacyInfo& l) { out_legacy(nullptr, l); }
void write_legacy(FILE* f, const LegacyInfo& l) { out_legacy(f, l); }
