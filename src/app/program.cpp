#include "app/program.h"

#include <cstring>

#include "app/menu.h"
#include "platform/realmode.h"
#include "report/report.h"
#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"
#include "sections/isa_pnp/isa_pnp.h"
#include "sections/legacy/legacy.h"
#include "sections/mca/mca.h"
#include "sections/memory/memory.h"
#include "sections/pci/pci.h"
#include "sections/processor/cpu.h"
#include "ui/page.h"
#include "ui/screen.h"

// The start-up snapshot: filled once, read by every page and the report.
static SysInfo sys_info;
static CpuInfo cpu_info;
static BiosInfo bios_info;
static SmbiosInfo smbios_info;
static PciInfo pci_info;
static PnpInfo pnp_info;
static LegacyInfo legacy_info;
static McaInfo mca_info;

const CpuInfo& program_cpu_info(void) { return cpu_info; }
const SmbiosInfo& program_smbios_info(void) { return smbios_info; }

static void gather(void) {
    probe_system(sys_info);
    probe_cpu(cpu_info);
    probe_bios(bios_info);
    probe_smbios(smbios_info);
    // The processor clock comes only from the SMBIOS processor structure.
    cpu_info.cpu_mhz = smbios_info.cpu_mhz;
    probe_pci(pci_info);
    probe_isa_pnp(pnp_info, &pci_info);  // reads the ISA-bridge flag of the PCI record
    probe_legacy(legacy_info);
    probe_mca(mca_info);
}

static void show_section(uint16_t choice) {
    switch (choice) {
        case 1: show_system(sys_info, bios_info, smbios_info); break;
        case 2: show_cpu(cpu_info); break;
        case 3: show_memory(sys_info); break;
        case 4: show_pci(pci_info); break;
        case 5: show_isa_pnp(pnp_info); break;
        case 6: show_legacy(legacy_info); break;
        case 7: show_mca(mca_info); break;
        case 8: show_diagnostics(sys_info); break;
        default: break;
    }
}

// Each call of program_main is one program start: the screen, paging and
// menu state begin as they do when the program is loaded.
static void reset_run_state(void) {
    screen_reset_state();
    std::memset(&page_state, 0, sizeof page_state);
    menu_selection = 0;
}

int program_main(void) {
    reset_run_state();
    gather();
    screen_init();

    for (;;) {
        uint16_t choice = run_main_menu();
        if (choice >= 1 && choice <= 8) {
            page_begin();
            show_section(choice);
            page_end();
        } else if (choice == 9) {
            write_report(sys_info, cpu_info, bios_info, smbios_info, pci_info, mca_info, pnp_info, legacy_info);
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
    if (n < 1 || n > 8) return 2;
    reset_run_state();
    gather();
    show_section((uint16_t)n);
    dos_stdout_flush();
    return 0;
}
