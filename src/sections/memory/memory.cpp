/*
 * Collects the DOS version, the conventional and extended memory sizes and the state of an XMS
 * driver, and prints them in German. probe_system fills SysInfo and xms_entry and has to run
 * before any output. Its XMS queries come last because they are far calls through an address that
 * INT 2Fh must supply first. The write functions produce the text for both targets, and the show
 * functions call them with a null file.
 */
#include "sections/memory/memory.h"

#include <cstdarg>
#include <cstring>

#include "platform/realmode.h"
#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"
#include "ui/page.h"
#include "ui/section_out.h"

// Stays 0:0 until probe_system has found a driver, and must not be called in that state.
FarAddress xms_entry;

void probe_system(SysInfo& s) {
    // The XMS part below can return early, and the zeros then stand for "no driver".
    std::memset(&s, 0, sizeof s);
    xms_entry.seg = 0;
    xms_entry.off = 0;

    Regs r;
    std::memset(&r, 0, sizeof r);
    r.eax = 0x3000;
    int86(0x21, r);
    // DOS returns the major version in AL and the minor one in AH: AX=1606h is 6.22.
    s.dos_major = reg_lo(r.eax);
    s.dos_minor = reg_hi(r.eax);

    std::memset(&r, 0, sizeof r);
    // INT 12h needs no input and returns the size in KB, for example 640.
    int86(0x12, r);
    s.conv_kb = reg_x(r.eax);

    std::memset(&r, 0, sizeof r);
    r.eax = 0x8800;
    int86(0x15, r);
    // A size of 0 with carry clear also counts as not reported, so ext_reported is never set
    // together with an ext_kb of 0.
    if (r.cflag == 0 && reg_x(r.eax) != 0) {
        s.ext_kb = reg_x(r.eax);
        s.ext_reported = 1;
    }

    std::memset(&r, 0, sizeof r);
    r.eax = 0x4300;
    int86(0x2F, r);
    // AL=80h is the sign of an installed XMS driver. Without it the request for the entry address
    // below has no one to answer it.
    if (reg_lo(r.eax) != 0x80) return;

    std::memset(&r, 0, sizeof r);
    r.eax = 0x4310;
    int86(0x2F, r);
    xms_entry.seg = r.es;
    xms_entry.off = reg_x(r.ebx);
    // A far call to 0:0 would execute the interrupt vector table as code.
    if (xms_entry.seg == 0 && xms_entry.off == 0) return;
    s.xms_present = 1;

    std::memset(&r, 0, sizeof r);
    // Function 00h returns the version in AX, the driver revision in BX and the HMA flag in DX.
    r.eax = 0x0000;
    far_call(xms_entry.seg, xms_entry.off, r);
    s.xms_version = reg_x(r.eax);
    s.xms_revision = reg_x(r.ebx);
    s.hma_exists = reg_x(r.edx) != 0 ? 1 : 0;

    // BL is cleared first: a driver that leaves it alone on success counts as successful.
    std::memset(&r, 0, sizeof r);
    r.eax = 0x0800;
    r.ebx = 0x0000;
    far_call(xms_entry.seg, xms_entry.off, r);
    // Both sizes are stored even when the query fails, so a reader has to test xms_free_ok before
    // using them.
    s.xms_largest_kb = reg_x(r.eax);
    s.xms_free_kb = reg_x(r.edx);
    s.xms_error = reg_lo(r.ebx);
    s.xms_free_ok = s.xms_error == 0 ? 1 : 0;
}

// Returns exactly 0 or 1, because write_diagnostics prints the result as the number of hints.
int memory_hint_holds(const SysInfo& s) { return (!s.ext_reported && s.xms_present && s.xms_free_ok) ? 1 : 0; }

namespace {

// Adds nothing below 1024 KB and rounds down above: 15360 KB gives 15 MB, 2047 KB gives 1 MB. The
// caller ends the line.
void emit_size_suffix(FILE* f, uint16_t kb) {
    if (kb >= 1024) section_printf(f, "  (ca. %lu MB)", (unsigned long)(kb / 1024u));
}

// Lines 4 to 7 of the memory page, also the body of the SPEICHER block.
void emit_memory_lines(FILE* f, const SysInfo& s) {
    section_printf(f, "Konvention. RAM  : %u KB\n", (unsigned)s.conv_kb);
    if (s.ext_reported) {
        section_printf(f, "BIOS-Erweit.-RAM : %u KB", (unsigned)s.ext_kb);
        emit_size_suffix(f, s.ext_kb);
        section_printf(f, "\n");
    } else {
        section_printf(f, "BIOS-Erweit.-RAM : Nicht gemeldet\n");
    }
    if (s.xms_present) {
        section_printf(f, "XMS-Manager      : Vorhanden\n");
        section_printf(f, "XMS Version      : ");
        print_bcd_version(f, s.xms_version);
        section_printf(f, "\n");
        section_printf(f, "HMA              : %s\n", s.hma_exists ? "Unterst\x81tzt" : "Nicht gemeldet");
        if (s.xms_free_ok) {
            section_printf(f, "XMS frei gesamt  : %u KB", (unsigned)s.xms_free_kb);
            emit_size_suffix(f, s.xms_free_kb);
            section_printf(f, "\n");
            section_printf(f, "Gr\x94\xE1ter XMS-Block : %u KB", (unsigned)s.xms_largest_kb);
            emit_size_suffix(f, s.xms_largest_kb);
            section_printf(f, "\n");
        } else {
            section_printf(f, "Freier XMS-Speicher : Abfrage fehlgeschlagen (Fehler %02Xh)\n", (unsigned)s.xms_error);
        }
    } else {
        section_printf(f, "XMS-Manager      : Nicht erkannt\n");
    }
    section_printf(f, "\n");
}

void emit_hint_block(FILE* f) {
    section_printf(f, "\n");
    section_printf(f, "[HINWEIS]\n");
    section_printf(f, "BIOS INT 15h/88h meldete keinen Erweiterungsspeicher,\n");
    section_printf(f, "ein XMS-Manager ist jedoch vorhanden und meldet freien Speicher.\n");
    // The literal is split because a hex escape takes in every hex digit that follows, and the b
    // and e of "ber" would become part of the character code.
    section_printf(f, "Dies kann bei Speicherverwaltung \x81" "ber XMS auftreten.\n");
}

}  // namespace

void print_bcd_version(FILE* f, uint16_t version) {
    // Hex output shows the BCD digits of the low byte as they are: 0351h becomes 3.51.
    section_printf(f, "%u.%02X", (unsigned)(version >> 8), (unsigned)(version & 0xFFu));
}

void show_system(const SysInfo& s, const BiosInfo& b, const SmbiosInfo& sm) {
    write_system(nullptr, s);
    show_bios(b);
    show_smbios(sm);
    page_printf("\n");
}

void write_system(FILE* f, const SysInfo& s) {
    section_heading(f, "SYSTEMINFORMATIONEN", "SYSTEM");
    // The DOS minor version is a plain number and is printed in decimal, unlike the XMS version;
    // two digits turn 5 and 0 into 5.00.
    section_printf(f, "Betriebssystem   : DOS %u.%02u\n", (unsigned)s.dos_major, (unsigned)s.dos_minor);
    section_printf(f, "Plattform        : DOS\n\n");
}

void write_memory(FILE* f, const SysInfo& s) {
    section_heading(f, "SPEICHERINFORMATIONEN", "SPEICHER");
    emit_memory_lines(f, s);
    section_printf(f, "HINWEIS: XMS-Werte zeigen den momentan verf\x81gbaren XMS-Speicher,\n");
    section_printf(f, "      nicht unbedingt den gesamten physisch installierten RAM.\n\n");
}

void show_memory(const SysInfo& s) { write_memory(nullptr, s); }

// The counters and the hint block are shared; the closing lines and the
// alignment of the counter lines differ between page and report.
void write_diagnostics(FILE* f, const SysInfo& s) {
    int hints = memory_hint_holds(s);
    section_heading(f, "DIAGNOSE", "DIAGNOSE");
    section_printf(f, f ? "Fehler :   %d\n" : "Fehler   : %d\n", 0);
    section_printf(f, "Warnungen : %d\n", 0);
    section_printf(f, f ? "Hinweise :  %d\n" : "Hinweise : %d\n", hints);
    if (hints) emit_hint_block(f);
    section_printf(f, "\n");
    if (f) {
        section_printf(f, "Orvendal Hardware Probe \x84ndert keine Systemeinstellungen.\n");
        section_printf(f, "Diagnose- und Hinweisfunktionen verwenden nur Lesezugriffe.\n\n");
    } else {
        section_printf(f, "Orvendal Hardware Probe f\x81hrt nur lesende Diagnosen durch.\n");
        section_printf(f, "Es werden keine Systemeinstellungen ge\x84ndert.\n\n");
    }
}

void show_diagnostics(const SysInfo& s) { write_diagnostics(nullptr, s); }
