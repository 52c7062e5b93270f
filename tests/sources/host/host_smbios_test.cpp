// SMBIOS and the BIOS segment in host mode, on prepared trees.
#include <gtest/gtest.h>

#include <string>

#include "sections/bios_smbios/smbios.h"
#include "sources/host/host.h"
#include "sources/host/host_tree.h"
#include "support/harness.h"

using host_tree::Tree;
using testing_support::AttachedMachine;

namespace {

std::string entry_point(uint32_t table, uint16_t length, uint16_t count) {
    std::string e(0x1F, '\0');
    e.replace(0, 4, "_SM_");
    e[0x05] = 0x1F;
    e[0x06] = 2;
    e[0x07] = 8;
    e.replace(0x10, 5, "_DMI_");
    e[0x16] = (char)length;
    e[0x17] = (char)(length >> 8);
    for (int i = 0; i < 4; i++) e[0x18 + i] = (char)(table >> (8 * i));
    e[0x1C] = (char)count;
    uint8_t sum = 0;
    for (int i = 0x10; i < 0x1F; i++) sum = (uint8_t)(sum + (uint8_t)e[i]);
    e[0x15] = (char)(uint8_t)-sum;
    sum = 0;
    for (int i = 0; i < 0x1F; i++) sum = (uint8_t)(sum + (uint8_t)e[i]);
    e[0x04] = (char)(uint8_t)-sum;
    return e;
}

SmbiosInfo smbios_of(const Tree& t) {
    AttachedMachine am;
    emu::host::fill_from_host(am.m, t.fs());
    SmbiosInfo s;
    probe_smbios(s);
    return s;
}

}  // namespace

TEST(HostSmbios, EntryPointAndTablePlacedWhereARealModeProgramFindsThem) {
    const std::string table = std::string("\x01\x08\x00\x00\x01\x02\x00\x00", 8) + std::string("Host AG\0Kiste\0\0", 15) +
                              std::string("\x7F\x04\x01\x00\x00\x00", 6);
    Tree t;
    t.file("/sys/firmware/dmi/tables/DMI", table);

    t.file("/sys/firmware/dmi/tables/smbios_entry_point", entry_point(0x000E8000, (uint16_t)table.size(), 2));
    SmbiosInfo s = smbios_of(t);
    EXPECT_EQ(s.present, 1);
    EXPECT_EQ(s.version_minor, 8);
    EXPECT_EQ(s.table_accessible, 1);
    EXPECT_STREQ(s.system_manufacturer, "Host AG");
    EXPECT_STREQ(s.system_product, "Kiste");

    t.file("/sys/firmware/dmi/tables/smbios_entry_point", entry_point(0xBFF5A000, (uint16_t)table.size(), 2));
    s = smbios_of(t);
    EXPECT_EQ(s.present, 1);
    EXPECT_EQ(s.table_address, 0xBFF5A000u);
    EXPECT_EQ(s.table_accessible, 0);

    std::string sm3(0x18, '\0');
    sm3.replace(0, 5, "_SM3_");
    t.file("/sys/firmware/dmi/tables/smbios_entry_point", sm3);
    s = smbios_of(t);
    EXPECT_EQ(s.present, 0);
}
