/*
 * Ties the probes, the pages, the menu and the report together around one snapshot. Both ways to
 * run go through program_start, which resets the modules' state before it gathers, and afterwards
 * only read the result: program_main serves menu choices until 0 is chosen, while program_show
 * writes one section and returns.
 */
#include "app/program.h"

#include "app/menu.h"
#include "platform/realmode.h"
#include "report/report.h"
#include "ui/page.h"
#include "ui/screen.h"

// The start-up snapshot: filled once, read by every page and the report.
static Snapshot g_snapshot;

static void show_section(uint16_t choice) {
    const Snapshot& s = g_snapshot;
    switch (choice) {
        case 1: show_system(s.sys, s.bios, s.smbios); break;
        case 2: show_cpu(s.cpu); break;
        case 3: show_memory(s.sys); break;
        case 4: show_pci(s.pci); break;
        case 5: show_isa_pnp(s.pnp); break;
        case 6: show_legacy(s.legacy); break;
        case 7: show_mca(s.mca); break;
        case 8: show_diagnostics(s.sys); break;
        default: break;
    }
}

void program_reset(void) {
    screen_reset();
    page_reset();
    menu_reset();
    report_reset();
}

const Snapshot& program_start(void) {
    program_reset();
    gather_snapshot(g_snapshot);
    return g_snapshot;
}

int program_main(void) {
    program_start();
    screen_init();

    for (;;) {
        uint16_t choice = run_main_menu();
        if (choice >= 1 && choice <= 8) {
            page_begin();
            show_section(choice);
            page_end();
        } else if (choice == 9) {
            // write_report opens its page itself, and only once path and encoding are settled;
            // page_end follows even when it returned early from a dialog.
            write_report(g_snapshot);
            page_end();
        } else if (choice == 0) {
            page_printf("\nOrvendal Hardware Probe wird beendet.\n");
            break;
        } else {
            page_printf("\nUng\x81ltige Auswahl.\n");
        }
    }

    screen_restore();
    return 0;
}

int program_show(int n) {
    // Tested before program_start, so a bad number costs no probing and never reaches the silent
    // default in show_section.
    if (n < 1 || n > 8) return 2;
    program_start();
    show_section((uint16_t)n);
    dos_stdout_flush();
    return 0;
}
