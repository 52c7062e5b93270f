// What stands behind the memory probe: the emulated XMS driver and multiplex
// interrupt and the [xms] profile table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "emu/services.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::TempCwd;

namespace {

// Drives the emulated XMS driver and multiplex handler directly, without the memory probe in
// between. Registers go in through regs(), one emu call changes them in place, and the
// expectations read them back. Two tests fill m.xms by hand; the last lets load_profile fill it
// from a machine.toml in a temporary directory and then makes the same driver calls. The default
// EBX and ES are markers: finding 0x5555 or 0x1234 afterwards shows that the call left that
// register alone.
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
    // The nonzero upper half of EBX shows that only BX receives the offset: 0xABCD5555 must become
    // 0xABCD0010.
    r = regs(0x4310, 0xABCD5555);
    emu::int2f_multiplex(m, r);
    EXPECT_EQ(r.es, 0xC83F);
    EXPECT_EQ(r.ebx, 0xABCD0010u);
    // AX=1600h is another multiplex function, so it must pass through unchanged even with the
    // driver present.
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
    // The driver is present now, but the offset is one past its entry; segment and offset must
    // both match for the call to be taken.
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
    // Only BL takes the error code 80h, function not implemented, while BH survives: 0x1234
    // becomes 0x1280.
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
    profile::load_profile(cwd.dir, am.m);
    EXPECT_TRUE(am.m.xms.present);
    EXPECT_EQ(am.m.xms.seg, 0xC83F);
    EXPECT_EQ(am.m.xms.off, 0x0010);
    ASSERT_TRUE(am.m.int12.has_value());
    Regs r = regs(0x0000);
    emu::xms_driver_call(am.m, 0xC83F, 0x0010, r);
    EXPECT_EQ(r.eax, 0x0300u);  // default version answer
    r = regs(0x0800, 0);
    emu::xms_driver_call(am.m, 0xC83F, 0x0010, r);
    // EBX went in as 0, so the profile's bl value must be all that is found there.
    EXPECT_EQ(r.ebx, 0xA0u);

    // Each body has one defect: no entry, an entry without an offset, an unknown key, an unknown
    // register name. The message has to name the key at fault as well as the file.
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
            profile::load_profile(cwd.dir, m);
            // Reached only if load_profile returns normally; a broken table that loads quietly is
            // a failure.
            ADD_FAILURE() << "loaded: " << b.body;
        } catch (const profile::ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(b.mentions), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("machine.toml"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
