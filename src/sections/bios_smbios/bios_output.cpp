#include <cstdio>

#include "hwdb/db.h"
#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"
#include "ui/page.h"

namespace {

const char SEPARATOR[] = "------------------------------------------------------------\n";

const char* bios_db_status() { return db_file_exists("BIOS.DAT") ? "Extern + integriert" : "Interne Ersatzdaten"; }

}  // namespace

void show_bios(const BiosInfo& b) {
    page_printf("\n");
    page_printf("BIOS-INFORMATIONEN\n");
    page_printf("%s", SEPARATOR);
    page_printf("BIOS-Hersteller   : %s\n", b.vendor);
    if (b.date_valid) {
        page_printf("BIOS-Datum        : %s\n", b.date);
    } else {
        page_printf("BIOS-Datum        : Nicht verf\x81gbar\n");
    }
    page_printf("Maschinen-ID-Byte : %02Xh\n", (unsigned)b.model_byte);
    page_printf("Herstellerkennung : %s\n", b.signature_found ? "ROM-Signatur" : "Keine bekannte Signatur");
    page_printf("BIOS-Datenbank    : %s\n", bios_db_status());
    if (b.db_hit) page_printf("Datenbanktreffer  : %s\n", b.db_text);
    page_printf("\n");
}

void write_bios(FILE* f, const BiosInfo& b) {
    std::fprintf(f, "BIOS-Hersteller   : %s\n", b.vendor);
    if (b.date_valid) {
        std::fprintf(f, "BIOS-Datum        : %s\n", b.date);
    } else {
        std::fprintf(f, "BIOS-Datum        : Nicht verf\x81gbar\n");
    }
    std::fprintf(f, "Maschinen-ID-Byte : %02Xh\n", (unsigned)b.model_byte);
    std::fprintf(f, "Herstellerkennung : %s\n", b.signature_found ? "ROM-Signatur" : "Keine bekannte Signatur");
    std::fprintf(f, "BIOS-Datenbank    : %s\n", bios_db_status());
    if (b.db_hit) std::fprintf(f, "Datenbanktreffer  : %s\n", b.db_text);
}

void show_smbios(const SmbiosInfo& s) {
    page_printf("\n");
    page_printf("SMBIOS- / DMI-INFORMATIONEN\n");
    page_printf("%s", SEPARATOR);
    if (!s.present) {
        page_printf("SMBIOS            : Nicht erkannt\n");
        page_printf("\n");
        return;
    }
    page_printf("SMBIOS            : Vorhanden\n");
    page_printf("SMBIOS Version    : %u.%u\n", (unsigned)s.version_major, (unsigned)s.version_minor);
    page_printf("Pr\x81" "fsumme         : G\x81ltig\n");
    page_printf("Tabellenadresse   : %08lXh\n", (unsigned long)s.table_address);
    page_printf("Tabellenl\x84nge     : %u Byte\n", (unsigned)s.table_length);
    page_printf("Strukturen        : %u\n", (unsigned)s.structure_count);
    if (!s.table_accessible) {
        page_printf("Tabellenzugriff   : Oberhalb der DOS-Real-Mode-Grenze\n");
        page_printf("\n");
        return;
    }
    page_printf("Tabellenzugriff   : Verf\x81gbar\n");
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
}

void write_smbios(FILE* f, const SmbiosInfo& s) {
    std::fprintf(f, "%s", SEPARATOR);
    std::fprintf(f, "SMBIOS / DMI\n");
    std::fprintf(f, "%s\n", SEPARATOR);
    if (!s.present) {
        std::fprintf(f, "SMBIOS            : Nicht erkannt\n\n");
        return;
    }
    std::fprintf(f, "SMBIOS            : Vorhanden\n");
    std::fprintf(f, "SMBIOS Version    : %u.%u\n", (unsigned)s.version_major, (unsigned)s.version_minor);
    std::fprintf(f, "Pr\x81" "fsumme         : G\x81ltig\n");
    std::fprintf(f, "Tabellenadresse   : %08lXh\n", (unsigned long)s.table_address);
    std::fprintf(f, "Tabellenl\x84nge     : %u Byte\n", (unsigned)s.table_length);
    std::fprintf(f, "Strukturen        : %u\n", (unsigned)s.structure_count);
    if (!s.table_accessible) {
        std::fprintf(f, "Tabellenzugriff   : Oberhalb der DOS-Real-Mode-Grenze\n\n");
        return;
    }
    std::fprintf(f, "Tabellenzugriff   : Verf\x81gbar\n\n");
    std::fprintf(f, "SYSTEM\n");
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
