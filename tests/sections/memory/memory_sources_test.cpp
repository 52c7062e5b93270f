// What stands behind the memory probe: the emulated XMS driver and multiplex
// interrupt, the [xms] profile table, and the host readers of the memory map
// and the SMBIOS tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emu/services.h"
#include "sections/bios_smbios/smbios.h"
#include "sources/host/host_firmware.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::TempCwd;

namespace {

Regs regs(uint32_t eax, uint32_t ebx = 0x5555, uint16_t es = 0x1234) {
    Regs r{};
    r.eax = eax;
    r.ebx = ebx;
    r.es = es;
    return r;
}

TEST(XmsEmu, MultiplexWithAndWithoutDriver) {
    emu::Machine m;
    Regs r = regs(0x4300);
    emu::int2f_multiplex(m, r);
    EXPECT_EQ(r.eax, 0x4300u);  // nobody answers
    r = regs(0x4310);
    emu::int2f_multiplex(m, r);
    EXPECT_EQ(r.es, 0x1234);
    EXPECT_EQ(r.ebx, 0x5555u);

    m.xms.present = true;
    m.xms.seg = 0xC83F;
    m.xms.off = 0x0010;
    r = regs(0x4300);
    emu::int2f_multiplex(m, r);
    EXPECT_EQ(r.eax, 0x4380u);
    r = regs(0x4310, 0xABCD5555);
    emu::int2f_multiplex(m, r);
    EXPECT_EQ(r.es, 0xC83F);
    EXPECT_EQ(r.ebx, 0xABCD0010u);
    r = regs(0x1600);
    emu::int2f_multiplex(m, r);
    EXPECT_EQ(r.eax, 0x1600u);
}

TEST(XmsEmu, DriverFunctions) {
    emu::Machine m;
    Regs r = regs(0x0000);
    EXPECT_FALSE(emu::xms_driver_call(m, 0xC83F, 0x0010, r));  // no driver
    m.xms.present = true;
    m.xms.seg = 0xC83F;
    m.xms.off = 0x0010;
    m.xms.fn00.set(emu::R_EAX, 0xFFFF, 0x0300);
    m.xms.fn00.set(emu::R_EDX, 0xFFFF, 0x0001);
    m.xms.fn08.set(emu::R_EAX, 0xFFFF, 0x1000);
    m.xms.fn08.set(emu::R_EDX, 0xFFFF, 0x2000);
    EXPECT_FALSE(emu::xms_driver_call(m, 0xC83F, 0x0011, r));

    r = regs(0x0000);
    EXPECT_TRUE(emu::xms_driver_call(m, 0xC83F, 0x0010, r));
    EXPECT_EQ(r.eax, 0x0300u);
    EXPECT_EQ(r.edx, 0x0001u);
    r = regs(0x0800, 0x0000);
    EXPECT_TRUE(emu::xms_driver_call(m, 0xC83F, 0x0010, r));
    EXPECT_EQ(r.eax, 0x1000u);
    EXPECT_EQ(r.edx, 0x2000u);
    EXPECT_EQ(r.ebx, 0x0000u);  // BL not named: as the caller set it
    r = regs(0x0900, 0x1234);   // allocate: not offered
    EXPECT_TRUE(emu::xms_driver_call(m, 0xC83F, 0x0010, r));
    EXPECT_EQ(r.eax, 0x0000u);
    EXPECT_EQ(r.ebx, 0x1280u);
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

TEST(XmsProfile, TableAndItsErrors) {
    TempCwd cwd;
    AttachedMachine am;
    write_file(cwd.dir + "/machine.toml",
               "description = \"x\"\n[bios]\nint12 = { ax = 0x027F }\n[xms]\nentry = \"C83F:0010\"\n"
               "free = { ax = 0x10, dx = 0x20, bl = 0xA0 }\n");
    emu::load_profile(cwd.dir, am.m);
    EXPECT_TRUE(am.m.xms.present);
    EXPECT_EQ(am.m.xms.seg, 0xC83F);
    EXPECT_EQ(am.m.xms.off, 0x0010);
    ASSERT_TRUE(am.m.int12.has_value());
    Regs r = regs(0x0000);
    emu::xms_driver_call(am.m, 0xC83F, 0x0010, r);
    EXPECT_EQ(r.eax, 0x0300u);  // default version answer
    r = regs(0x0800, 0);
    emu::xms_driver_call(am.m, 0xC83F, 0x0010, r);
    EXPECT_EQ(r.ebx, 0xA0u);

    struct {
        const char* body;
        const char* mentions;
    } broken[] = {
        {"[xms]\nversion = { ax = 0x0300 }\n", "xms.entry"},
        {"[xms]\nentry = \"C83F\"\n", "xms.entry"},
        {"[xms]\nentry = \"C83F:0010\"\nhma = true\n", "hma"},
        {"[xms]\nentry = \"C83F:0010\"\nfree = { zz = 1 }\n", "xms.free"},
    };
    for (const auto& b : broken) {
        write_file(cwd.dir + "/machine.toml", std::string("description = \"x\"\n") + b.body);
        emu::Machine m;
        try {
            emu::load_profile(cwd.dir, m);
            ADD_FAILURE() << "loaded: " << b.body;
        } catch (const emu::ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(b.mentions), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("machine.toml"), std::string::npos) << e.what();
        }
    }
}

TEST(HostMemory, MemoryMapGivesInt12AndCappedInt15) {
    TempCwd cwd;
    auto range = [&](int n, const char* start, const char* end, const char* type) {
        std::string d = cwd.dir + "/memmap/" + std::to_string(n);
        std::filesystem::create_directories(d);
        write_file(d + "/start", std::string(start) + "\n");
        write_file(d + "/end", std::string(end) + "\n");
        write_file(d + "/type", std::string(type) + "\n");
    };
    range(0, "0x0", "0x9fbff", "System RAM");
    range(1, "0x9fc00", "0xfffff", "Reserved");
    range(2, "0x100000", "0xbfffffff", "System RAM");
    emu::Machine m;
    emu::host::host_memory_from(m, cwd.dir + "/memmap", cwd.dir + "/none");
    ASSERT_TRUE(m.int12 && m.int15_88);
    Regs r{};
    emu::apply_answer(*m.int12, r);
    EXPECT_EQ(r.eax, 639u);
    r = Regs{};
    emu::apply_answer(*m.int15_88, r);
    EXPECT_EQ(r.eax, 0x3C00u);
    EXPECT_EQ(r.cflag, 0);
    EXPECT_FALSE(m.xms.present);
    EXPECT_EQ(m.dos.major, 6);
    EXPECT_EQ(m.dos.minor, 22);

    // /proc/iomem with the kernel's own first page; 5 MB of extended memory
    write_file(cwd.dir + "/iomem",
               "00000000-00000fff : Reserved\n00001000-0009fbff : System RAM\n  00001000-00001fff : nested\n"
               "000f0000-000fffff : System ROM\n00100000-005fffff : System RAM\n");
    emu::Machine m2;
    emu::host::host_memory_from(m2, cwd.dir + "/none", cwd.dir + "/iomem");
    ASSERT_TRUE(m2.int12 && m2.int15_88);
    r = Regs{};
    emu::apply_answer(*m2.int12, r);
    EXPECT_EQ(r.eax, 639u);
    r = Regs{};
    emu::apply_answer(*m2.int15_88, r);
    EXPECT_EQ(r.eax, 5120u);

    // addresses hidden from an unprivileged reader: nothing is known
    write_file(cwd.dir + "/iomem", "00000000-00000000 : System RAM\n00000000-00000000 : System RAM\n");
    emu::Machine m3;
    emu::host::host_memory_from(m3, cwd.dir + "/none", cwd.dir + "/iomem");
    EXPECT_FALSE(m3.int12.has_value());
    EXPECT_FALSE(m3.int15_88.has_value());
}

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

TEST(HostFirmware, EntryPointAndTablePlacedWhereARealModeProgramFindsThem) {
    TempCwd cwd;
    const std::string table = std::string("\x01\x08\x00\x00\x01\x02\x00\x00", 8) + std::string("Host AG\0Kiste\0\0", 15) +
                              std::string("\x7F\x04\x01\x00\x00\x00", 6);
    write_file(cwd.dir + "/DMI", table);

    write_file(cwd.dir + "/ep", entry_point(0x000E8000, (uint16_t)table.size(), 2));
    {
        AttachedMachine am;
        emu::host::place_smbios_from(am.m, cwd.dir + "/ep", cwd.dir + "/DMI");
        SmbiosInfo s;
        probe_smbios(s);
        EXPECT_EQ(s.present, 1);
        EXPECT_EQ(s.version_minor, 8);
        EXPECT_EQ(s.table_accessible, 1);
        EXPECT_STREQ(s.system_manufacturer, "Host AG");
        EXPECT_STREQ(s.system_product, "Kiste");
    }

    write_file(cwd.dir + "/ep", entry_point(0xBFF5A000, (uint16_t)table.size(), 2));
    {
        AttachedMachine am;
        emu::host::place_smbios_from(am.m, cwd.dir + "/ep", cwd.dir + "/DMI");
        SmbiosInfo s;
        probe_smbios(s);
        EXPECT_EQ(s.present, 1);
        EXPECT_EQ(s.table_address, 0xBFF5A000u);
        EXPECT_EQ(s.table_accessible, 0);
    }

    std::string sm3(0x18, '\0');
    sm3.replace(0, 5, "_SM3_");
    write_file(cwd.dir + "/ep", sm3);
    {
        AttachedMachine am;
        emu::host::place_smbios_from(am.m, cwd.dir + "/ep", cwd.dir + "/DMI");
        SmbiosInfo s;
        probe_smbios(s);
        EXPECT_EQ(s.present, 0);
    }
}

}  // namespace
