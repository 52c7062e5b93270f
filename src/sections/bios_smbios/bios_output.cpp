// The BIOS and SMBIOS blocks of page 1 and of the report.
#include <cstdio>

#include "hwdb/db_status.h"
#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"
#include "ui/page.h"
#include "ui/section_out.h"

// Page and report share every BIOS line; only the page has a heading.
static void out_bios(FILE* f, const BiosInfo& b) {
    section_printf(f, "BIOS-Hersteller   : %s\n", b.vendor);
    if (b.date_valid) {
        section_printf(f, "BIOS-Datum        : %s\n", b.date);
    } else {
        section_printf(f, "BIOS-Datum        : Nicht verf\x81gbar\n");
    }
    section_printf(f, "Maschinen-ID-Byte : %02Xh\n", (unsigned)b.model_byte);
    section_printf(f, "Herstellerkennung : %s\n", b.signature_found ? "ROM-Signatur" : "Keine bekannte Signatur");
    section_printf(f, "BIOS-Datenbank    : %s\n", db_status_text("BIOS.DAT"));
    if (b.db_hit) section_printf(f, "Datenbanktreffer  : %s\n", b.db_text);
}

void show_bios(const BiosInfo& b) {
    page_printf("\n");
    section_subheading(nullptr, "BIOS-INFORMATIONEN");
    out_bios(nullptr, b);
    page_printf("\n");
}

void write_bios(FILE* f, const BiosInfo& b) { out_bios(f, b); }

// The SMBIOS block: the entry point lines are shared; the structure lines
// are indented by one blank in the report, where each group also ends in a
// blank line of its own.
static void out_smbios(FILE* f, const SmbiosInfo& s) {
    section_heading(f, "SMBIOS- / DMI-INFORMATIONEN", "SMBIOS / DMI");
    if (!s.present) {
        section_printf(f, "SMBIOS            : Nicht erkannt\n\n");
        return;
    }
    section_printf(f, "SMBIOS            : Vorhanden\n");
    section_printf(f, "SMBIOS Version    : %u.%u\n", (unsigned)s.version_major, (unsigned)s.version_minor);
    section_printf(f, "Pr\x81" "fsumme         : G\x81ltig\n");
    section_printf(f, "Tabellenadresse   : %08lXh\n", (unsigned long)s.table_address);
    section_printf(f, "Tabellenl\x84nge     : %u Byte\n", (unsigned)s.table_length);
    section_printf(f, "Strukturen        : %u\n", (unsigned)s.structure_count);
    if (!s.table_accessible) {
        section_printf(f, "Tabellenzugriff   : Oberhalb der DOS-Real-Mode-Grenze\n\n");
        return;
    }
    section_printf(f, "Tabellenzugriff   : Verf\x81gbar\n");
    if (!f) {
        page_printf("\nSYSTEM\n");
        page_printf("Hersteller        : %s\n", s.system_manufacturer);
        page_printf("Produktname       : %s\n", s.system_product);
        page_printf("Systemversion     : %s\n", s.system_version);
        page_printf("\nHAUPTPLATINE\n");
        page_printf("Hersteller        : %s\n", s.board_manufacturer);
        page_printf("Produkt           : %s\n", s.board_product);
        page_printf("Platinenversion   : %s\n", s.board_version);
        page_printf("\nBIOS (SMBIOS)\n");
        page_printf("Hersteller        : %s\n", s.bios_vendor);
        page_printf("Version           : %s\n", s.bios_version);
        page_printf("Freigabedatum     : %s\n", s.bios_date);
        page_printf("\nGEH\x8EUSE\n");
        page_printf("Hersteller        : %s\n", s.chassis_manufacturer);
        page_printf("Typ               : %s\n", chassis_type_name(s.chassis_type));
        page_printf("Version           : %s\n", s.chassis_version);
        page_printf("\n");
        return;
    }
    std::fprintf(f, "\nSYSTEM\n");
    std::fprintf(f, " Hersteller       : %s\n", s.system_manufacturer);
    std::fprintf(f, " Produktname      : %s\n", s.system_product);
    std::fprintf(f, " Systemversion    : %s\n\n", s.system_version);
    std::fprintf(f, "HAUPTPLATINE\n");
    std::fprintf(f, " Hersteller       : %s\n", s.board_manufacturer);
    std::fprintf(f, " Produkt          : %s\n", s.board_product);
    std::fprintf(f, " Platinenversion  : %s\n\n", s.board_version);
    std::fprintf(f, "BIOS\n");
    std::fprintf(f, " Hersteller       : %s\n", s.bios_vendor);
    std::fprintf(f, " Version          : %s\n", s.bios_version);
    std::fprintf(f, " Freigabedatum    : %s\n\n", s.bios_date);
    std::fprintf(f, "GEH\x8EUSE\n");
    std::fprintf(f, " Hersteller       : %s\n", s.chassis_manufacturer);
    std::fprintf(f, " Typ              : %s\n", chassis_type_name(s.chassis_type));
    std::fprintf(f, " Version          : %s\n\n", s.chassis_version);
}

void show_smbios(const SmbiosInfo& s) { out_smbios(nullptr, s); }
void write_smbios(FILE* f, const SmbiosInfo& s) { out_smbios(f, s); }
