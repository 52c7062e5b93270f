// Menu entry 9: from the dialogs to the finished report file.
#include "report/report.h"

#include <cstdio>
#include <cstring>

#include "platform/dosfile.h"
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

// A free name for the new report in the target's directory ("ORVSC000.$$$"
// and on); false when none of them is free.
int temporary_beside(const char* target, char* out, size_t size) {
    size_t dir = 0;
    for (size_t i = 0; target[i]; i++)
        if (target[i] == '\\' || target[i] == ':') dir = i + 1;
    if (dir + 13 > size) return 0;
    std::memcpy(out, target, dir);
    for (int n = 0; n < 1000; n++) {
        std::snprintf(out + dir, size - dir, "ORVSC%03d.$$$", n);
        DosFileStatus st;
        int r = dos_stat(out, &st);
        if (r == DOS_STAT_MISSING) return 1;
        if (r != DOS_STAT_OK) return 0;
    }
    return 0;
}

}  // namespace

void write_report(const Snapshot& s) {
    if (!edit_report_path(report_path, REPORT_PATH_SIZE)) return;
    int encoding = choose_report_encoding();
    if (encoding < 0) return;
    page_begin();
    save_report(s, report_path, encoding, 0);
}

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

    // The report is written beside the target and takes its name only when
    // complete: a full disk or an interrupted run leaves an old report as it
    // was. DOS renames only onto a free name, so the old file goes first.
    // An old file that could not be written (read-only) is not replaced either.
    char temp[REPORT_PATH_SIZE + 16];
    int writable = 1;
    if (exists) {
        FILE* old = dos_fopen(path, "r+b");
        writable = old != nullptr;
        if (old) std::fclose(old);
    }
    FILE* f = writable && temporary_beside(path, temp, sizeof temp) ? dos_fopen(temp, "w") : nullptr;
    if (!f) {
        page_printf("\nDatei konnte nicht angelegt werden:\n%s\n", path);
        page_printf("Laufwerk, Zielordner und Schreibschutz pr\x81" "fen.\n");
        return 0;
    }
    write_report_contents(f, s);
    int write_error = std::ferror(f);
    int close_failed = std::fclose(f) != 0;
    int ok = !write_error && !close_failed && recode_report_file(temp, encoding);
    int removed = 0;
    if (ok && exists) ok = removed = dos_remove(path) == 0;
    if (ok) ok = dos_rename(temp, path) == 0;
    // Once the old file is gone the new one is kept under its temporary name.
    if (!ok && !removed) dos_remove(temp);
    if (!ok)
        page_printf("\nSchreibfehler: Bericht ist eventuell unvollst\x84ndig!\n%s\n", path);
    else if (!batch)
        page_printf("\nBericht erfolgreich gespeichert:\n%s\n", path);
    return ok;
}
