// The PCI page (menu entry 4) and the PCI block of the report.
#include <cstdarg>
#include <cstdio>

#include "hwdb/db_status.h"
#include "sections/pci/pci.h"
#include "ui/page.h"
#include "ui/section_out.h"

// The text brings its own leading space, so the callers can put it directly after the address or
// the 64-bit mark and nothing is left over when it is empty.
static const char* pci_prefetch_suffix(const PciBar& b) { return b.prefetchable ? " Vorabruf m\x94glich" : ""; }

// Pin letter text for pins 1 to 4 (INTA# to INTD#); other pins print nothing.
static void pci_pin_text(uint8_t pin, char* out, size_t size) {
    // Adding 40h turns the pin number into its letter: 1 becomes 41h, the letter A. The text takes
    // 8 characters and the terminator.
    if (pin >= 1 && pin <= 4)
        std::snprintf(out, size, " (INT%c#)", (char)(pin + 0x40));
    else
        out[0] = 0;
}

// The BAR lines: the values are shared, the labels are the page's short ones
// or the report's aligned ones.
static void out_pci_bars(FILE* f, const PciDevice& d) {
    // Counts the printed BARs, so that the closing size line is left out for a function without
    // any.
    uint16_t shown = 0;
    // Stops at the smaller of the two limits, so an overlarge bar_count does not lead past
    // PCI_MAX_BARS.
    for (uint16_t i = 0; i < d.bar_count && i < PCI_MAX_BARS; i++) {
        const PciBar& b = d.bars[i];
        // Skipped slots keep their number: with BAR1 invalid, the output goes from BAR0 to BAR2.
        if (!b.valid) continue;
        shown++;
        section_printf(f, f ? " BAR%u             : " : "  BAR%u: ", (unsigned)i);
        // I/O is tested first, since the 64-bit and prefetch marks apply to memory only. A 64-bit
        // address is printed high half first: 00000001h and E0000000h give 00000001E0000000h.
        if (b.is_io)
            section_printf(f, "I/O %08lXh\n", (unsigned long)b.base);
        else if (b.is_64bit)
            section_printf(f, "Speicher %08lX%08lXh 64-bit%s\n", (unsigned long)b.base_high, (unsigned long)b.base,
                           pci_prefetch_suffix(b));
        else
            section_printf(f, "Speicher %08lXh%s\n", (unsigned long)b.base, pci_prefetch_suffix(b));
    }
    // Finding a BAR's size means writing all ones to it and reading the result back, which a
    // read-only program must not do, so the line states this once for all BARs.
    if (shown)
        section_printf(f, "%s: Nicht ermittelt (nur Lesezugriffe)\n",
                       f ? " BAR-Gr\x94\xE1" "e         " : "  BAR-Gr\x94\xE1" "e");
}

// A null file selects the page and a real one the report; the same rule holds for all the output
// functions here.
void show_pci_bars(const PciDevice& d) { out_pci_bars(nullptr, d); }
void write_pci_bars(FILE* f, const PciDevice& d) { out_pci_bars(f, d); }

static void pci_summary(FILE* f, const PciInfo& p) {
    section_printf(f, "PCI BIOS          : Vorhanden\n");
    // The version is packed BCD: 0210h prints as 2.10, the high byte as a number and the low byte
    // as two hex digits.
    section_printf(f, "PCI BIOS Version  : %u.%02X\n", (unsigned)(p.bios_version >> 8), (unsigned)(p.bios_version & 0xFF));
    section_printf(f, "Letzter PCI-Bus   : %u\n", (unsigned)p.last_bus);
    section_printf(f, "Hardwareverfahren : %02Xh\n", (unsigned)p.hw_mechanism);
    section_printf(f, "PCI-Ger\x84te        : %u\n", (unsigned)p.device_count);
    section_printf(f, "ISA-komp. Br\x81" "cke  : %s\n", p.isa_bridge_found ? "Vorhanden" : "Nicht erkannt");
    section_printf(f, "Adapter-Datenbank : %s\n", pci_db_available() ? DB_STATUS_EXTERNAL : DB_STATUS_BUILTIN);
    if (p.list_truncated)
        section_printf(f, "HINWEIS           : Ger\x84teliste auf %u Eintr\x84ge begrenzt\n", (unsigned)PCI_MAX_DEVICES);
}

// The interrupt line's value, shared by page and report after their labels.
static void out_pci_irq(FILE* f, const PciDevice& d) {
    // Pin 0 means that the function uses no interrupt, so it is tested before the line number,
    // which then has no meaning.
    if (d.irq_pin == 0) {
        section_printf(f, "Nicht verwendet\n");
    } else if (d.irq_line == 0xFF) {
        // FFh in the line register stands for no assigned interrupt.
        section_printf(f, "Nicht zugewiesen\n");
    } else {
        char pin[16];
        pci_pin_text(d.irq_pin, pin, sizeof pin);
        section_printf(f, "%u%s\n", (unsigned)d.irq_line, pin);
    }
}

// One function's lines: the page shows fewer of them, with shorter labels;
// the report adds the device's Beschreibung and gives the class code a line of its own.
static void out_pci_device(FILE* f, const PciDevice& d) {
    static constexpr SectionFieldLayout layout{2, 12, 1, 17};
    // Bus, device and function in the usual notation: bus 0, device 1Fh, function 2 gives 00:1F.2.
    section_printf(f, "%02X:%02X.%u  %04X:%04X\n", (unsigned)d.bus, (unsigned)d.device, (unsigned)d.function,
                   (unsigned)d.vendor_id, (unsigned)d.device_id);
    section_field(f, layout, "Ger\x84t", "%s\n", pci_device_name(d.vendor_id, d.device_id));
    section_field(f, layout, "Hersteller", "%s\n", pci_vendor_name(d.vendor_id));
    section_field(f, layout, "Ger\x84tetyp", "%s\n", pci_device_type(d.vendor_id, d.device_id));
    // Can be held across the description lookup below because it is a literal and not one of the
    // lookup buffers.
    const char* class_name = pci_class_name(d.class_code, d.subclass, d.prog_if);
    if (f) {
        section_field(f, layout, "Beschreibung", "%s\n", pci_device_description(d.vendor_id, d.device_id));
        section_field(f, layout, "Klasse", "%s\n", class_name);
        section_field(f, layout, "Klassencode", "%02X/%02X/%02X\n", (unsigned)d.class_code, (unsigned)d.subclass,
                      (unsigned)d.prog_if);
    } else {
        section_field(f, layout, "Klasse", "%s [%02X/%02X/%02X]\n", class_name, (unsigned)d.class_code,
                      (unsigned)d.subclass, (unsigned)d.prog_if);
    }
    section_field(f, layout, "Revision", "%02Xh\n", (unsigned)d.revision);
    if (d.subsys_valid)
        section_field(f, layout, "Subsystem", "%04X:%04X\n", (unsigned)d.subsys_vendor_id, (unsigned)d.subsys_id);
    // Writes only the label and leaves the line open. out_pci_irq must follow directly, as it adds
    // the value and the line end.
    section_field(f, layout, "IRQ", "%s", "");
    out_pci_irq(f, d);
    out_pci_bars(f, d);
    section_printf(f, "\n");
}

static void out_pci(FILE* f, const PciInfo& p) {
    section_heading(f, "PCI- / BUS-INFORMATIONEN", "PCI / ERWEITERUNGSBUS");
    // Without a PCI BIOS nothing else in the record is read, so the summary and the device list
    // are left out.
    if (!p.bios_present) {
        section_printf(f, "PCI BIOS          : Nicht erkannt\n");
        section_printf(f, f ? "Direkte PCI-Abfrage   : Noch nicht implementiert\n\n"
                            : "Direkte PCI-Konfigurationsabfrage noch nicht implementiert.\n\n");
        return;
    }
    pci_summary(f, p);
    if (f) {
        std::fprintf(f, "\n");
    } else {
        page_printf("\n");
        section_subheading(nullptr, "PCI-GER\x8ETE");
    }
    // Limits the loop to the entries the list can hold, even if device_count is larger.
    uint16_t count = p.device_count <= PCI_MAX_DEVICES ? p.device_count : PCI_MAX_DEVICES;
    for (uint16_t i = 0; i < count; i++) out_pci_device(f, p.devices[i]);
}

void show_pci(const PciInfo& p) { out_pci(nullptr, p); }
void write_pci(FILE* f, const PciInfo& p) { out_pci(f, p); }
