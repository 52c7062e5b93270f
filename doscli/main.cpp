// The DOS entry point: without arguments the program runs its menu; the
// switches give the batch forms for users and tests.
//   ORVSCAN /S:n                   page n (1-8) to standard output
//   ORVSCAN /R:PATH [/C:850|1252]  the report to PATH without dialogs
//   ORVSCAN /?                     help
#include <cstring>

#include "app/program.h"
#include "doscli/temporary.h"
#include "dosrt/exit.h"
#include "dosrt/intr.h"
#include "platform/realmode.h"
#include "platform/pcdata.h"
#include "report/report.h"
#include "ui/page.h"
#include "ui/screen.h"
#include "version/version.h"

namespace {

const char USAGE[] = "Aufruf: ORVSCAN [/S:n | /R:Datei [/C:1252] | /?]\n";

const char HELP[] =
    "Orvendal Hardware Probe " ORVSCAN_VERSION " " ORVSCAN_EDITION "\n"
    "\n"
    "ORVSCAN            Men\x81 mit allen Seiten und dem Bericht\n"
    "ORVSCAN /S:n       Seite n (1-8) auf die Standardausgabe\n"
    "ORVSCAN /R:Datei   TXT-Bericht ohne Dialoge in Datei schreiben;\n"
    "                   eine vorhandene Datei wird ersetzt\n"
    "        /C:1252    Bericht in Codepage 1252 statt 850\n"
    "ORVSCAN /?         diese Hilfe\n"
    "\n"
    "Die Namensdatenbanken BIOS.DAT, CPU.DAT, PCI.DAT, PNP.DAT und MCA.DAT\n"
    "werden im aktuellen Verzeichnis gesucht (mit APPEND auch anderswo).\n"
    "Errorlevel: 0 erfolgreich, 1 Bericht nicht geschrieben, 2 falscher Aufruf,\n"
    "            3 kein 80386, 4 DOS vor 3.0, 5 mit Strg+C abgebrochen.\n";

void out(const char* s) { dos_stdout_write(s, std::strlen(s)); }

// The switch letter of an argument "/X:..." or "/X", or 0.
char switch_of(const char* arg) { return (arg[0] == '/' && arg[1]) ? dos_upper(arg[1]) : 0; }

// A break puts the screen back the way the normal end does, if the menu
// has changed it.
void restore_screen_on_break() {
    if (screen_in_use()) screen_restore();
}

// Also from inside the switch checks, which return at once: flushed here.
int usage() {
    out(USAGE);
    dos_stdout_flush();
    return 2;
}

}  // namespace

// The arguments as DOS passes them: the command tail in the PSP (a length
// byte at 80h, the text from 81h), split at blanks and tabs.
extern "C" int rt_main(void) {
    rt_break_cleanup = dos_discard_temporary;
    rt_break_screen = restore_screen_on_break;
    uint8_t tail[128];
    realmode_mem_read(((uint32_t)rt_psp_segment << 4) + 0x80, tail, sizeof tail);
    const uint8_t len = tail[0] < 127 ? tail[0] : 126;
    char text[128];
    std::memcpy(text, tail + 1, len);
    text[len] = 0;

    const char* args[8];
    int argc = 0;
    for (char* p = text; *p;) {
        while (*p == ' ' || *p == '\t' || *p == '\r') *p++ = 0;
        if (!*p) break;
        if (argc == 8) {
            argc++;
            break;
        }
        args[argc++] = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r') p++;
    }

    int rc;
    if (argc == 0) {
        rc = program_main();
    } else if (argc == 1 && std::strcmp(args[0], "/?") == 0) {
        out(HELP);
        rc = 0;
    } else if (argc == 1 && switch_of(args[0]) == 'S' && args[0][2] == ':' && args[0][3] >= '1' &&
               args[0][3] <= '8' && args[0][4] == 0) {
        rc = program_show(args[0][3] - '0');
    } else if ((argc == 1 || argc == 2) && switch_of(args[0]) == 'R' && args[0][2] == ':' && args[0][3]) {
        int encoding = 0;
        if (argc == 2) {
            if (switch_of(args[1]) != 'C' || args[1][2] != ':') return usage();
            if (std::strcmp(args[1] + 3, "1252") == 0) encoding = 1;
            else if (std::strcmp(args[1] + 3, "850") != 0) return usage();
        }
        const Snapshot& s = program_start();
        rc = save_report(s, args[0] + 3, encoding, 1) ? 0 : 1;
    } else {
        rc = usage();
    }
    dos_stdout_flush();
    return rc;
}
