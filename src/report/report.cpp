// Menu entry 9: from the dialogs to the finished report file.
#include "report/report.h"

#include <cstdio>
#include <cstring>

#include "platform/dosfile.h"
#include "platform/pcdata.h"
#include "snapshot/snapshot.h"
#include "ui/page.h"
#include "ui/section_out.h"
#include "version/version.h"

char report_path[REPORT_PATH_SIZE];

void report_reset(void) {
    std::memset(report_path, 0, sizeof report_path);
    std::strcpy(report_path, "REPORT.TXT");
}

void write_report_contents(FILE* f, const Snapshot& s) {
    std::fprintf(f, "%s", REPORT_RULE);
    std::fprintf(f, "ORVENDAL HARDWARE PROBE\n");
    std::fprintf(f, "Systemdiagnosebericht\n");
    std::fprintf(f, "%s\n", REPORT_RULE);
    std::fprintf(f, "Version: %s\n", ORVSCAN_VERSION);
    std::fprintf(f, "Plattform : DOS\nStand: %s %s\n\n", ORVSCAN_VERSION, ORVSCAN_EDITION);

    // The blocks in the report's own order, which is not the menu's.
    write_system(f, s.sys);
    write_bios(f, s.bios);
    std::fprintf(f, "\n\n");
    write_smbios(f, s.smbios);
    std::fprintf(f, "\n");
    write_pci(f, s.pci);
    std::fprintf(f, "\n");
    write_mca(f, s.mca);
    std::fprintf(f, "\n");
    write_isa_pnp(f, s.pnp);
    std::fprintf(f, "\n");
    write_legacy(f, s.legacy);
    std::fprintf(f, "\n");
    write_cpu(f, s.cpu);
    write_memory(f, s.sys);
    write_diagnostics(f, s.sys);

    std::fprintf(f, "%s", REPORT_RULE);
    std::fprintf(f, "BERICHTSENDE\n");
    std::fprintf(f, "%s", REPORT_RULE);
}

namespace {

// The replacement under way: what a break that ends the run in the middle
// finds and undoes (report_undo_unfinished). Names are kept as numbers and
// spelled out where needed, to spare the data segment.
struct Unfinished {
    const char* target;
    FILE* stream;          // the new report while it is written
    uint32_t next_name;    // the next number to try
    uint32_t temp, aside;  // the numbers of the two names
    uint8_t creating;      // temp is being created: an empty file there is the program's
    uint8_t have_temp;     // temp holds the new report, not yet under the target's name
    uint8_t aside_taken;   // aside holds the old report
    uint8_t placed;        // the new report has the target's name
    uint8_t undoing;
};
Unfinished g_work;

// Temporary names are ORVS0000.$$$ to ORVSZZZZ.$$$ (four base-36 digits) in
// the target's directory, tried from the first onward. A name
// that exists is skipped, never reused or removed, so leftovers of earlier
// runs cost one try each and never make a report fail; the target's own
// name is skipped too.
constexpr uint32_t TEMP_NAMES = 36u * 36u * 36u * 36u;
constexpr size_t NAME_SIZE = REPORT_PATH_SIZE + 13;

void spell_name(const char* target, uint32_t n, char* out) {
    size_t dir = 0;
    for (size_t i = 0; target[i]; i++)
        if (target[i] == '\\' || target[i] == ':') dir = i + 1;
    std::memcpy(out, target, dir);
    char* p = out + dir;
    p[0] = 'O', p[1] = 'R', p[2] = 'V', p[3] = 'S';
    for (int i = 7; i >= 4; i--, n /= 36) p[i] = (char)(n % 36 < 10 ? '0' + n % 36 : 'A' + n % 36 - 10);
    p[8] = '.', p[9] = p[10] = p[11] = '$', p[12] = 0;
}

int same_name(const char* a, const char* b) {
    for (; *a && dos_upper(*a) == dos_upper(*b); a++, b++) {
    }
    return *a == *b;
}

// Tries the names in turn with `attempt` (1 on success, 0 when the name is
// taken, -1 on any other failure); the name used is left in out and its
// number returned, or -1 when none could be had.
template <class Attempt>
int32_t take_free_name(const char* target, char* out, Attempt attempt) {
    for (uint32_t i = 0; i < TEMP_NAMES; i++) {
        uint32_t n = g_work.next_name++ % TEMP_NAMES;
        spell_name(target, n, out);
        if (same_name(out, target)) continue;
        int r = attempt(out);
        if (r > 0) return (int32_t)n;
        if (r < 0) break;
    }
    return -1;
}

// 1 taken, 0 the name exists, -1 another failure: a failed call is judged by
// what stands at the name afterwards.
int judged(int ok, const char* name) {
    if (ok) return 1;
    DosFileStatus st;
    return dos_stat(name, &st) == DOS_STAT_OK ? 0 : -1;
}

void finish_work(void) {
    g_work.stream = nullptr;
    g_work.creating = g_work.have_temp = g_work.aside_taken = g_work.placed = 0;
}

}  // namespace

void report_undo_unfinished(void) {
    Unfinished& w = g_work;
    if ((!w.creating && !w.have_temp && !w.aside_taken) || w.undoing) return;
    w.undoing = 1;
    if (w.stream) {
        FILE* f = w.stream;
        w.stream = nullptr;
        std::fclose(f);
    }
    char name[NAME_SIZE];
    DosFileStatus st;
    if (w.creating) {
        spell_name(w.target, w.temp, name);
        if (dos_stat(name, &st) == DOS_STAT_OK && st.kind == DOS_FILE_REGULAR && st.size == 0) dos_remove(name);
    }
    if (w.have_temp) {
        spell_name(w.target, w.temp, name);
        if (dos_stat(name, &st) == DOS_STAT_OK) dos_remove(name);
        else if (w.aside_taken && dos_stat(w.target, &st) == DOS_STAT_OK) w.placed = 1;  // the rename had been made
    }
    if (w.aside_taken) {
        spell_name(w.target, w.aside, name);
        if (w.placed) dos_remove(name);  // the new report stands: the old copy goes
        else if (dos_stat(w.target, &st) == DOS_STAT_MISSING) dos_rename(name, w.target);
    }
    finish_work();
    w.undoing = 0;
}

void write_report(const Snapshot& s) {
    if (!edit_report_path(report_path, REPORT_PATH_SIZE)) return;
    int encoding = choose_report_encoding();
    if (encoding < 0) return;
    page_begin();
    save_report(s, report_path, encoding, 0);
}

namespace {

// Every failure of a replacement (a write, a create, a rename refused) is
// reported as a write error; the lines after it say where each file is.
const char WRITE_ERROR[] = "Schreibfehler";
const char NOT_SAVED[] = "\n%s: Bericht nicht gespeichert.\n";
const char KEPT[] = "Die vorhandene Datei ist unver\x84ndert:\n%s\n";
const char LIES[] = "%s liegt unter:\n%s\n";
const char OLD_ONE[] = "Die alte Datei";
const char NEW_ONE[] = "Der neue Bericht";

void cannot_create(const char* path, int exists) {
    page_printf("\nDatei konnte nicht angelegt werden:\n%s\n", path);
    page_printf("Laufwerk, Zielordner und Schreibschutz pr\x81" "fen.\n");
    if (exists) page_printf(KEPT, path);
}

// Removes the program's temporary after a failure, or says where it stays.
void drop_temporary(const char* temp) {
    DosFileStatus st;
    if (dos_remove(temp) == 0 || dos_stat(temp, &st) == DOS_STAT_MISSING)
        g_work.have_temp = 0;
    else
        page_printf(LIES, NEW_ONE, temp);
}

// Creates the temporary exclusively under the next free name.
[[gnu::noinline]] FILE* create_temporary(const char* path) {
    char name[NAME_SIZE];
    FILE* f = nullptr;
    int32_t n = take_free_name(path, name, [&f](const char* candidate) {
        g_work.temp = (g_work.next_name - 1) % TEMP_NAMES;  // the candidate's number
        g_work.creating = 1;
        f = dos_fopen(candidate, "wx");
        g_work.have_temp = f != nullptr;
        g_work.creating = 0;
        return judged(f != nullptr, candidate);
    });
    return n < 0 ? nullptr : f;
}

// Converts the written temporary, then puts it in place of path. The old
// report keeps its name until the new one is complete, then steps aside to
// a free name, the new one takes its name and the old one is deleted last;
// when a step fails, what was done is undone, so the old report stays
// under its name whenever one step fails. The page says where each file
// is. 1 when the new report has the target's name.
[[gnu::noinline]] int put_in_place(const char* path, int exists, int batch, int written, int encoding) {
    Unfinished& w = g_work;
    char temp[NAME_SIZE], aside[NAME_SIZE];
    spell_name(path, w.temp, temp);
    if (!written || !recode_report_file(temp, encoding)) {
        if (exists) {
            page_printf(NOT_SAVED, WRITE_ERROR);
            page_printf(KEPT, path);
        } else {
            page_printf("\n%s: Bericht ist eventuell unvollst\x84ndig!\n%s\n", WRITE_ERROR, path);
        }
        drop_temporary(temp);
        return 0;
    }
    if (dos_end_waiting()) {
        // The run is being ended: the old report stays, the new one goes.
        drop_temporary(temp);
        return 0;
    }
    if (!exists) {
        if (dos_rename(temp, path) == 0) {
            w.have_temp = 0;
            if (!batch) page_printf("\nBericht erfolgreich gespeichert:\n%s\n", path);
            return 1;
        }
        page_printf(NOT_SAVED, WRITE_ERROR);
        drop_temporary(temp);
        return 0;
    }
    int32_t n = take_free_name(path, aside, [path](const char* name) { return judged(dos_rename(path, name) == 0, name); });
    if (n < 0) {
        page_printf(NOT_SAVED, WRITE_ERROR);
        page_printf(KEPT, path);
        drop_temporary(temp);
        return 0;
    }
    w.aside = (uint32_t)n;
    w.aside_taken = 1;
    if (dos_rename(temp, path) != 0) {
        page_printf(NOT_SAVED, WRITE_ERROR);
        if (dos_rename(aside, path) == 0) {
            w.aside_taken = 0;
            page_printf(KEPT, path);
            drop_temporary(temp);
        } else {
            // Both files are complete; neither is deleted while the name is empty.
            page_printf(LIES, OLD_ONE, aside);
            page_printf(LIES, NEW_ONE, temp);
        }
        return 0;
    }
    w.have_temp = 0;
    w.placed = 1;
    if (!batch) page_printf("\nBericht erfolgreich gespeichert:\n%s\n", path);
    if (dos_remove(aside) == 0) w.aside_taken = 0;
    else page_printf(LIES, OLD_ONE, aside);
    return 1;
}

}  // namespace

int save_report(const Snapshot& s, const char* path, int encoding, int batch) {
    if (!is_valid_dos_path(path)) {
        page_printf("\nUng\x81ltiger Pfad. Bitte DOS-8.3-Namen verwenden.\n");
        page_printf("Keine Platzhalter, Leerzeichen oder Ger\x84tenamen.\n");
        return 0;
    }

    DosFileStatus st;
    int exists = 0;
    switch (dos_stat(path, &st)) {
        case DOS_STAT_OK:
            if (st.kind != DOS_FILE_REGULAR) {
                page_printf("\nDas Ziel ist keine normale Datei.\n");
                return 0;
            }
            exists = 1;
            if (batch) break;  // a batch run replaces the file, as COPY does
            if (!confirm_overwrite(path)) {
                page_begin();  // the question replaced the page
                page_printf("\nSpeichern abgebrochen.\n");
                return 0;
            }
            page_begin();
            break;
        case DOS_STAT_MISSING: break;  // a new file
        default:
            page_printf("\nZiel konnte nicht gepr\x81" "ft werden:\n%s\n", path);
            return 0;
    }

    // The report is written beside the target under a name of its own and
    // takes the target's name only when complete: a full disk or an
    // interrupted run leaves an old report as it was. An old file that
    // could not be written (read-only) is not replaced either.
    if (exists) {
        FILE* old = dos_fopen(path, "r+b");
        if (!old) {
            cannot_create(path, exists);
            return 0;
        }
        std::fclose(old);
    }
    Unfinished& w = g_work;
    w.target = path;
    w.next_name = 0;
    dos_hold_end(1);
    FILE* f = create_temporary(path);
    if (!f) {
        dos_hold_end(0);
        cannot_create(path, exists);
        return 0;
    }
    w.stream = f;
    write_report_contents(f, s);
    int write_error = std::ferror(f);
    w.stream = nullptr;
    int close_failed = std::fclose(f) != 0;
    int ok = put_in_place(path, exists, batch, !write_error && !close_failed, encoding);
    finish_work();
    dos_hold_end(0);
    return ok;
}
