// SMBIOS and the BIOS identification in host mode, on prepared trees: page 1
// against the lines of the system page, and the copied tables against
// dmidecode's decoding of the same real tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"
#include "sources/host/host.h"
#include "sources/host/host_tree.h"
#include "support/harness.h"

using host_tree::Tree;
using testing_support::AttachedMachine;
using testing_support::command_output;
using testing_support::TempCwd;
using testing_support::TempDir;

namespace {

const std::string SEP = "------------------------------------------------------------\n";
const std::string FIXTURES = ORVSCAN_SOURCE_DIR "/tests/fixtures/dmi/";

std::string slurp(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

void put_le(std::string& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++) b[at + (size_t)i] = (char)(uint8_t)(v >> (8 * i));
}

void fix_sum(std::string& b, size_t at, size_t from, size_t n) {
    b[at] = 0;
    uint8_t sum = 0;
    for (size_t i = from; i < from + n; i++) sum = (uint8_t)(sum + (uint8_t)b[i]);
    b[at] = (char)(uint8_t)(0x100 - sum);
}

// An entry point file with another table address, checksums made good again.
std::string moved(std::string ep, uint64_t address) {
    if (ep.compare(0, 5, "_SM3_") == 0) {
        put_le(ep, 0x10, address, 8);
        fix_sum(ep, 0x05, 0, (uint8_t)ep[0x06]);
    } else {
        put_le(ep, 0x18, address, 4);
        fix_sum(ep, 0x15, 0x10, 0x0F);
        fix_sum(ep, 0x04, 0, (uint8_t)ep[0x05]);
    }
    return ep;
}

// /sys/class/dmi/id as the QEMU guests of the fixtures had it.
void dmi_id(const Tree& t, bool root_files) {
    const char* files[][2] = {
        {"bios_vendor", "Testwerk"},         {"bios_version", "2.31"},         {"bios_date", "05/17/2022"},
        {"sys_vendor", "Orvendal"},          {"product_name", "Kiste"},        {"product_version", "V1"},
        {"board_vendor", "Platinenbau"},     {"board_name", "PB-7"},           {"board_version", "pc-i440fx-7.2"},
        {"chassis_vendor", "Gehaeuse AG"},   {"chassis_type", "1"},            {"chassis_version", "G1"},
        {"chassis_asset_tag", ""},
    };
    for (const auto& f : files) t.file(std::string("/sys/class/dmi/id/") + f[0], std::string(f[1]) + "\n");
    if (root_files) {
        t.file("/sys/class/dmi/id/product_serial", "SN-123\n");
        t.file("/sys/class/dmi/id/board_serial", "\n");
        t.file("/sys/class/dmi/id/chassis_serial", "\n");
    }
}

void dmi_tables(const Tree& t, const std::string& ep, const std::string& table) {
    t.file("/sys/firmware/dmi/tables/smbios_entry_point", ep);
    t.file("/sys/firmware/dmi/tables/DMI", table);
}

// The page's lines as the system page, BIOS and SMBIOS writers put them out.
std::string bios_lines(const char* vendor, bool signature, const char* date, unsigned model) {
    char model_line[64];
    std::snprintf(model_line, sizeof model_line, "Maschinen-ID-Byte : %02Xh\n", model);
    return "\nBIOS-INFORMATIONEN\n" + SEP + "BIOS-Hersteller   : " + vendor + "\n" +
           (date ? std::string("BIOS-Datum        : ") + date + "\n" : "BIOS-Datum        : Nicht verf\x81gbar\n") +
           model_line + "Herstellerkennung : " + (signature ? "ROM-Signatur" : "Keine bekannte Signatur") + "\n" +
           "BIOS-Datenbank    : Interne Ersatzdaten\n\n";
}

struct Smbios {
    const char* version;
    const char* address;
    unsigned length, count;
    const char* board_version;
};

std::string smbios_lines(const Smbios* s) {
    std::string text = "\nSMBIOS- / DMI-INFORMATIONEN\n" + SEP;
    if (!s) return text + "SMBIOS            : Nicht erkannt\n\n";
    return text + "SMBIOS            : Vorhanden\n" + "SMBIOS Version    : " + s->version + "\n" +
           "Pr\x81" "fsumme         : G\x81ltig\n" + "Tabellenadresse   : " + s->address + "\n" +
           "Tabellenl\x84nge     : " + std::to_string(s->length) + " Byte\n" +
           "Strukturen        : " + std::to_string(s->count) + "\n" + "Tabellenzugriff   : Verf\x81gbar\n" +
           "\nSYSTEM\n"
           "Hersteller        : Orvendal\n"
           "Produktname       : Kiste\n"
           "Systemversion     : V1\n"
           "\nHAUPTPLATINE\n"
           "Hersteller        : Platinenbau\n"
           "Produkt           : PB-7\n"
           "Platinenversion   : " + s->board_version + "\n" +
           "\nBIOS (SMBIOS)\n"
           "Hersteller        : Testwerk\n"
           "Version           : 2.31\n"
           "Freigabedatum     : 05/17/2022\n"
           "\nGEH\x8E" "USE\n"
           "Hersteller        : Gehaeuse AG\n"
           "Typ               : Sonstiges\n"
           "Version           : G1\n"
           "\n";
}

std::string page1(const std::string& bios, const std::string& smbios) {
    return "\nSYSTEMINFORMATIONEN\n" + SEP + "Betriebssystem   : DOS 6.22\nPlattform        : DOS\n\n" + bios + smbios +
           "\n";
}

std::string shown_page1(const Tree& t) {
    TempCwd cwd;  // no BIOS.DAT
    AttachedMachine a;
    host::fill_from_host(a.m, t.fs());
    program_show(1);
    return a.out();
}

// A dump in the form `dmidecode --from-dump` reads: the entry point, its
// table address set to 20h, and the table from offset 20h.
std::string dump(std::string ep, const std::string& table) {
    ep = moved(ep, 0x20);
    ep.resize(0x20, '\0');
    return ep + table;
}

// dmidecode's decoding of the structures of a dump (from the first handle on).
std::string dmidecode_structures(const std::string& dump_bytes) {
    TempDir d;
    d.write("dump.bin", dump_bytes);
    std::string out = command_output("dmidecode --from-dump " + d.dir + "/dump.bin 2>&1");
    size_t at = out.find("Handle ");
    return at == std::string::npos ? "(no structures) " + out : out.substr(at);
}

// The entry point and table the program finds in the emulated memory.
std::string dump_of_emulated(const emu::Machine& m) {
    SmbiosInfo s;
    probe_smbios(s);
    if (!s.present || !s.table_accessible) return "";
    for (uint32_t p = 0xF0000; p < 0x100000; p += 0x10) {
        if (std::memcmp(&(*m.mem)[p], "_SM_", 4) != 0) continue;
        std::string ep((const char*)&(*m.mem)[p], 0x1F);
        std::string table((const char*)&(*m.mem)[s.table_address], s.table_length);
        return dump(ep, table);
    }
    return "";
}

}  // namespace

TEST(HostSmbios, Page1ForEachSource) {
    const std::string q35_ep = slurp(FIXTURES + "qemu-q35/smbios_entry_point");
    const std::string q35_table = slurp(FIXTURES + "qemu-q35/DMI");
    const std::string sm3_ep = slurp(FIXTURES + "qemu-pc-smbios3/smbios_entry_point");
    const std::string sm3_table = slurp(FIXTURES + "qemu-pc-smbios3/DMI");
    ASSERT_EQ(q35_ep.size(), 0x1Fu);
    ASSERT_EQ(sm3_ep.size(), 0x18u);

    // 3.x table longer than a 2.x entry point can describe: an OEM structure
    // with a long string, repeated, then the end marker.
    std::string oem = std::string("\xC8\x05\x00\x00\x01", 5) + std::string(1000, 'x') + std::string("\0\0", 2);
    std::string huge;
    while (huge.size() <= 0x10000) huge += oem;
    huge += std::string("\x7F\x04\xFF\xFE\0\0", 6);

    // The dmidecode-shown values of each table: version, address, length,
    // structures; a built table is SMBIOS 2.0 with types 0-3 and 127 (five
    // structures): type 0 12h bytes and "Testwerk", "2.31", "05/17/2022"
    // (44), type 1 08h and "Orvendal", "Kiste", "V1" (27; with the serial
    // "SN-123" 34), type 2 08h and "Platinenbau", "PB-7", "pc-i440fx-7.2"
    // (40), type 3 09h and "Gehaeuse AG", "G1" (25), type 127 (6).
    const Smbios q35_low{"2.8", "000F5A20h", 380, 10, "pc-q35-7.2"};
    const Smbios q35_copied{"2.8", "000E0000h", 380, 10, "pc-q35-7.2"};
    const Smbios sm3_low{"3.0", "000F5A10h", 392, 10, "pc-i440fx-7.2"};
    const Smbios sm3_copied{"3.0", "000E0000h", 392, 10, "pc-i440fx-7.2"};
    const Smbios built_root{"2.0", "000E0000h", 149, 5, "pc-i440fx-7.2"};
    const Smbios built_user{"2.0", "000E0000h", 142, 5, "pc-i440fx-7.2"};
    const std::string testwerk = bios_lines("Unbekannt", false, "05/17/22", 0xFC);
    // A table kept at its address in the F-segment brings its strings into
    // the vendor search, as in that machine's ROM: the QEMU tables hold "QEMU".
    const std::string qemu = bios_lines("QEMU", true, "05/17/22", 0xFC);
    const std::string unknown = bios_lines("Unbekannt", false, nullptr, 0x00);

    struct Case {
        const char* name;
        std::string ep, table;  // empty: no /sys/firmware/dmi/tables
        int dmi_id;             // 0 none, 1 without the root-only files, 2 with them
        const std::string* bios;
        const Smbios* shown;
        bool real_dump;         // the table is a firmware's: dmidecode decodes the copy the same
    } cases[] = {
        {"2.x, table below 1 MB", q35_ep, q35_table, 2, &qemu, &q35_low, true},
        {"2.x, table above 1 MB", moved(q35_ep, 0x7FFE1000), q35_table, 2, &testwerk, &q35_copied, true},
        {"3.x only, table below 1 MB", sm3_ep, sm3_table, 2, &qemu, &sm3_low, true},
        {"3.x only, table above 4 GB", moved(sm3_ep, 0x1BFF5A000ull), sm3_table, 2, &testwerk, &sm3_copied, true},
        {"3.x only, table too large", sm3_ep, huge, 2, &testwerk, &built_root, false},
        {"dmi/id with the root-only files", "", "", 2, &testwerk, &built_root, false},
        {"dmi/id without the root-only files", "", "", 1, &testwerk, &built_user, false},
        {"nothing", "", "", 0, &unknown, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        if (!c.ep.empty()) dmi_tables(t, c.ep, c.table);
        if (c.dmi_id) dmi_id(t, c.dmi_id == 2);
        EXPECT_EQ(shown_page1(t), page1(*c.bios, smbios_lines(c.shown)));

        if (c.real_dump) {
            AttachedMachine a;
            host::fill_from_host(a.m, t.fs());
            const std::string want = dmidecode_structures(dump(c.ep, c.table));
            ASSERT_NE(want.find("Handle 0x0000"), std::string::npos) << want;
            EXPECT_EQ(dmidecode_structures(dump_of_emulated(a.m)), want);
        }
    }
}

TEST(HostSmbios, FirmwareEntryPointInTheRomIsReplacedInPlace) {
    // The ROM image holds the firmware's own 2.x entry point at F5A00h, after
    // code that leaves no free paragraph: a second entry point placed after
    // it would never be found.
    const std::string ep = moved(slurp(FIXTURES + "qemu-q35/smbios_entry_point"), 0x7FFE1000);
    Tree t;
    dmi_tables(t, ep, slurp(FIXTURES + "qemu-q35/DMI"));
    t.dev_mem({{0xF0000, std::string(0x5A00, '\x90')}, {0xF5A00, ep}, {0xFFFF0, host_tree::LEGACY_ROM_TAIL}});
    AttachedMachine a;
    host::fill_from_host(a.m, t.fs());
    SmbiosInfo s;
    probe_smbios(s);
    EXPECT_EQ(s.table_address, 0xE0000u);
    EXPECT_EQ(s.table_accessible, 1);
    EXPECT_EQ(std::memcmp(&a.m.at(0xF5A00), "_SM_", 4), 0);
    EXPECT_STREQ(s.system_product, "Kiste");
}

// UEFI firmware with a compatibility module: Linux exports the EFI table's
// entry point, while the ROM image keeps a legacy "_SM_" of its own in front
// of all free space. The page shows the table Linux exports, the one
// host_sources names.
TEST(HostSmbios, TheTableLinuxExportsWinsOverTheRomsOtherAnchor) {
    const std::string q35 = slurp(FIXTURES + "qemu-q35/smbios_entry_point");
    struct {
        const char* name;
        std::string linux_ep, linux_table;
        uint32_t rom_table;  // where the ROM's own anchor points
    } cases[] = {
        {"3.x exported, the ROM's table above 1 MB", moved(slurp(FIXTURES + "qemu-pc-smbios3/smbios_entry_point"), 0x7FFE1000),
         slurp(FIXTURES + "qemu-pc-smbios3/DMI"), 0xBFF00000},
        {"2.x exported, the ROM's table below 1 MB", moved(q35, 0x7FFE1000), slurp(FIXTURES + "qemu-q35/DMI"), 0xE8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        dmi_tables(t, c.linux_ep, c.linux_table);
        t.dev_mem({{0xF0000, std::string(16, '\x90')},
                   {0xF0010, moved(q35, c.rom_table)},
                   {0xFFFF0, host_tree::LEGACY_ROM_TAIL}});
        const testing_support::ProgramRun page = testing_support::run_program("--show 1 --host-root " + t.dir);
        EXPECT_EQ(page.status, 0) << page.err;
        for (const char* line : {"Tabellenadresse   : 000E0000h\n", "Tabellenzugriff   : Verf\xC3\xBCgbar\n",
                                 "Hersteller        : Orvendal\n", "Produktname       : Kiste\n",
                                 "Produkt           : PB-7\n"}) {
            EXPECT_NE(page.out.find(line), std::string::npos) << line << page.out;
        }
        const testing_support::ProgramRun json = testing_support::run_program("--json --host-root " + t.dir);
        EXPECT_NE(json.out.find("\"smbios\": \"dmi_tables\""), std::string::npos) << json.out;
    }
}

TEST(HostBiosIdentification, VendorDateAndModelFromDmiId) {
    struct {
        const char *vendor, *version, *date;
        const char* shown_vendor;
        const char* shown_date;  // nullptr: not available
    } cases[] = {
        {"American Megatrends Inc.", "F.20", "08/15/2019", "American Megatrends", "08/15/19"},
        {"Phoenix Technologies LTD", "6.00", "07/02/15", "Phoenix Technologies", "07/02/15"},
        {"SeaBIOS", "1.16.2-debian-1.16.2-1", "04/01/2014", "SeaBIOS", "04/01/14"},
        {"Hewlett-Packard", "AMIBIOS 08.00.15", "2019-05-01", "American Megatrends", nullptr},  // found in the version text
        {"Dell Inc.", "2.18.0", "13/01/2023x", "Unbekannt", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        Tree t;
        t.file("/sys/class/dmi/id/bios_vendor", std::string(c.vendor) + "\n");
        t.file("/sys/class/dmi/id/bios_version", std::string(c.version) + "\n");
        t.file("/sys/class/dmi/id/bios_date", std::string(c.date) + "\n");
        AttachedMachine a;
        host::fill_from_host(a.m, t.fs());
        BiosInfo b;
        probe_bios(b);
        EXPECT_STREQ(b.vendor, c.shown_vendor);
        EXPECT_EQ(b.signature_found, std::strcmp(c.shown_vendor, "Unbekannt") != 0);
        EXPECT_EQ(b.date_valid, c.shown_date != nullptr);
        if (c.shown_date) {
            EXPECT_STREQ(b.date, c.shown_date);
        }
        EXPECT_EQ(b.model_byte, 0xFC);
    }
}

// Firmware without a baseboard structure has no board_* files (or empty
// ones): the built table then has no type 2 structure, and the page says
// "Nicht gemeldet" for the board as it does for a firmware table without one.
TEST(HostSmbios, DmiIdWithoutBoardFilesBuildsNoBaseboard) {
    Tree t;
    dmi_id(t, false);
    for (const char* f : {"board_vendor", "board_name", "board_version"})
        std::filesystem::remove(t.dir + "/sys/class/dmi/id/" + f);
    t.file("/sys/class/dmi/id/board_serial", "\n");  // there, but empty
    AttachedMachine a;
    host::fill_from_host(a.m, t.fs());
    SmbiosInfo s;
    probe_smbios(s);
    EXPECT_EQ(s.structure_count, 4);  // types 0, 1, 3 and 127
    // the table without root-only files less the type 2 structure: 08h bytes,
    // "Platinenbau", "PB-7", "pc-i440fx-7.2" and the closing NUL
    EXPECT_EQ(s.table_length, 142u - 40);
    EXPECT_STREQ(s.board_manufacturer, "Nicht gemeldet");
    EXPECT_STREQ(s.board_product, "Nicht gemeldet");
    EXPECT_STREQ(s.board_version, "Nicht gemeldet");
    EXPECT_STREQ(s.system_manufacturer, "Orvendal");
}

// SMBIOS strings that are valid UTF-8 and representable in code page 850
// arrive in code page 850; all others keep their bytes. The same for a
// table built from /sys/class/dmi/id and for the firmware's own tables,
// whose length then follows the shorter strings.
TEST(HostSmbios, Utf8StringsBecomeCodePage850) {
    struct {
        const char* name;
        std::string utf8, shown;
    } strings[] = {
        {"umlaut", "M\xC3\xBCller", "M\x81ller"},
        {"sharp s, a-umlaut, box line", "Stra\xC3\x9F" "e \xC3\xA4 \xE2\x94\x80", "Stra\xE1" "e \x84 \xC4"},
        {"not in code page 850", "\xE6\x9D\xB1\xE8\x8A\x9D", "\xE6\x9D\xB1\xE8\x8A\x9D"},
        {"Latin-1, not UTF-8", "M\xFCller", "M\xFCller"},
        {"overlong form", "A\xC0\xBC", "A\xC0\xBC"},
        {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"cut sequence", "Gr\xC3", "Gr\xC3"},
        {"ASCII", "Orvendal", "Orvendal"},
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.name);
        Tree t;
        t.file("/sys/class/dmi/id/sys_vendor", c.utf8 + "\n");
        AttachedMachine a;
        host::fill_from_host(a.m, t.fs());
        SmbiosInfo s;
        probe_smbios(s);
        EXPECT_EQ(std::string(s.system_manufacturer), c.shown);
    }

    // A firmware table: type 1 with "Müller" and "Täst", then the end marker.
    const std::string table = std::string("\x01\x08\x00\x01\x01\x02\x00\x00", 8) + "M\xC3\xBCller" + std::string(1, '\0') +
                              "T\xC3\xA4st" + std::string(2, '\0') + std::string("\x7F\x04\x00\x7F\0\0", 6);
    ASSERT_EQ(table.size(), 29u);
    std::string ep2 = slurp(FIXTURES + "qemu-q35/smbios_entry_point");
    put_le(ep2, 0x16, table.size(), 2);
    put_le(ep2, 0x1C, 2, 2);
    const std::string sm3 = slurp(FIXTURES + "qemu-pc-smbios3/smbios_entry_point");
    struct {
        const char* name;
        std::string ep;
        uint32_t address;
    } tables[] = {
        {"2.x, table below 1 MB", moved(ep2, 0xE8000), 0xE8000},
        {"2.x, table above 1 MB", moved(ep2, 0x7FFE1000), 0xE0000},
        {"3.x, table above 4 GB", moved(sm3, 0x1BFF5A000ull), 0xE0000},
    };
    for (const auto& c : tables) {
        SCOPED_TRACE(c.name);
        Tree t;
        dmi_tables(t, c.ep, table);
        AttachedMachine a;
        host::fill_from_host(a.m, t.fs());
        SmbiosInfo s;
        probe_smbios(s);
        EXPECT_EQ(s.present, 1);
        EXPECT_EQ(s.table_accessible, 1);
        EXPECT_EQ(s.table_address, c.address);
        EXPECT_EQ(s.table_length, 27u);  // two bytes shorter
        EXPECT_EQ(s.structure_count, 2);
        EXPECT_STREQ(s.system_manufacturer, "M\x81ller");
        EXPECT_STREQ(s.system_product, "T\x84st");
    }
}
