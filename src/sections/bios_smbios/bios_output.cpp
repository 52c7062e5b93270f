// The BIOS and SMBIOS blocks of page 1 and of the report.
#include <cstdio>

#include "hwdb/db_status.h"
#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"
#include "ui/page.h"
#include "ui/section_out.h"

// Page and report share every BIOS line; only the page has a heading.
static void out_bios(FILE* f, const BiosInfo& b) {
    // A null f selects the page and an open stream the report; the section_ calls get f passed
    // through for this.
    section_printf(f, "BIOS-Hersteller   : %s\n", b.vendor);
    // The raw stamp bytes are printed only after the shape check in probe_bios, since they could
    // otherwise be arbitrary ROM content.
    if (b.date_valid) {
        section_printf(f, "BIOS-Datum        : %s\n", b.date);
    } else {
        section_printf(f, "BIOS-Datum        : Nicht verf\x81gbar\n");
    }
    section_printf(f, "Maschinen-ID-Byte : %02Xh\n", (unsigned)b.model_byte);
    section_printf(f, "Herstellerkennung : %s\n", b.signature_found ? "ROM-Signatur" : "Keine bekannte Signatur");
    section_printf(f, "BIOS-Datenbank    : %s\n", db_status_text("BIOS.DAT"));
    // db_text holds a database value only when db_hit is set, so the line is left out otherwise.
    if (b.db_hit) section_printf(f, "Datenbanktreffer  : %s\n", b.db_text);
}

void show_bios(const BiosInfo& b) {
    page_printf("\n");
    section_subheading(nullptr, "BIOS-INFORMATIONEN");
    out_bios(nullptr, b);
    page_printf("\n");
}

void write_bios(FILE* f, const BiosInfo& b) { out_bios(f, b); }

// The structure lines: indented by one blank in the report, with the colon
// in the same column as on the page.
static void smbios_field(FILE* f, const char* label, const char* value) {
    // The colon columns agree because indent plus label width is the same for both: 0 + 18 on the
    // page, 1 + 17 in the report.
    static constexpr SectionFieldLayout layout{0, 18, 1, 17};
    section_field(f, layout, label, "%s\n", value);
}

// The SMBIOS block: page and report share every line but the BIOS group's title.
static void out_smbios(FILE* f, const SmbiosInfo& s) {
    section_heading(f, "SMBIOS- / DMI-INFORMATIONEN", "SMBIOS / DMI");
    // Without an entry point the remaining fields carry no table data, so the block ends here.
    if (!s.present) {
        section_printf(f, "SMBIOS            : Nicht erkannt\n\n");
        return;
    }
    section_printf(f, "SMBIOS            : Vorhanden\n");
    section_printf(f, "SMBIOS Version    : %u.%u\n", (unsigned)s.version_major, (unsigned)s.version_minor);
    // A fixed text, because probe_smbios sets present only after both entry point checksums have
    // passed. The literal is split since the f after \x81 would be read as another hex digit.
    section_printf(f, "Pr\x81" "fsumme         : G\x81ltig\n");
    section_printf(f, "Tabellenadresse   : %08lXh\n", (unsigned long)s.table_address);
    section_printf(f, "Tabellenl\x84nge     : %u Byte\n", (unsigned)s.table_length);
    section_printf(f, "Strukturen        : %u\n", (unsigned)s.structure_count);
    // The lines above come from the entry point and are known even if the table was out of reach;
    // the groups below need the table itself.
    if (!s.table_accessible) {
        section_printf(f, "Tabellenzugriff   : Oberhalb der DOS-Real-Mode-Grenze\n\n");
        return;
    }
    section_printf(f, "Tabellenzugriff   : Verf\x81gbar\n");
    section_printf(f, "\nSYSTEM\n");
    smbios_field(f, "Hersteller", s.system_manufacturer);
    smbios_field(f, "Produktname", s.system_product);
    smbios_field(f, "Systemversion", s.system_version);
    section_printf(f, "\nHAUPTPLATINE\n");
    smbios_field(f, "Hersteller", s.board_manufacturer);
    smbios_field(f, "Produkt", s.board_product);
    smbios_field(f, "Platinenversion", s.board_version);
    // The page names the source because show_bios has a BIOS heading of its own there; the report
    // uses the short title.
    section_printf(f, "\n%s\n", f ? "BIOS" : "BIOS (SMBIOS)");
    smbios_field(f, "Hersteller", s.bios_vendor);
    smbios_field(f, "Version", s.bios_version);
    smbios_field(f, "Freigabedatum", s.bios_date);
    section_printf(f, "\nGEH\x8EUSE\n");
    smbios_field(f, "Hersteller", s.chassis_manufacturer);
    // The type is stored as a raw byte and turned into text only here, so an absent chassis
    // structure shows as type 0.
    smbios_field(f, "Typ", chassis_type_name(s.chassis_type));
    smbios_field(f, "Version", s.chassis_version);
    section_printf(f, "\n");
}

void show_smbios(const SmbiosInfo& s) { out_smbios(nullptr, s); }
void write_smbios(FILE* f, const SmbiosInfo& s) { out_smbios(f, s); }
