/*
 * Checks the INT 15h configuration and POS services, the POS ports, the processor model and the
 * profile tables that fill them. The service tests set fields of the attached machine and then go
 * through int86, port_read_byte and the cpu_ functions; these take no machine argument, so an
 * AttachedMachine has to exist first. The POS calls share pos_setup_slot: C401h selects a slot,
 * C402h clears it, and the port reads in between depend on it. The profile test needs no attached
 * machine, since it only loads machine.toml and inspects the result or the error text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "emu/services.h"
#include "platform/physmem.h"
#include "platform/realmode.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;

namespace {

// All other registers start at zero, carry included, so a carry seen afterwards comes from the
// service. BL carries the slot number for C401h.
Regs int15(uint16_t ax, uint8_t bl = 0) {
    Regs r{};
    r.eax = ax;
    r.ebx = bl;
    int86(0x15, r);
    return r;
}

// Slots count from 1 in the calls but from 0 in the vector: a is slot 1, and b is slot 2, which is
// listed but refuses setup.
struct PosMachine : AttachedMachine {
    PosMachine() {
        m.sysconf.pos_service = true;
        m.sysconf.pos_base = 0x0100;
        emu::McaSlotState a, b;
        // Eight different values, so a register read from the wrong port would show.
        a.pos = {0xFF, 0xDD, 0x5D, 0x20, 1, 2, 3, 4};
        b.accept = false;
        m.sysconf.slots = {a, b};
        m.ports[0x0101] = 0x11;  // hidden behind the POS registers
        // The first port after the eight from 0x0100 to 0x0107; it must keep answering from the
        // ordinary port map.
        m.ports[0x0108] = 0x22;
    }
};

}  // namespace

TEST(EmuSysconf, SystemConfigurationAnswerOrRefusal) {
    AttachedMachine a;
    Regs r = int15(0xC000);
    EXPECT_EQ(r.cflag, 1);
    EXPECT_EQ(reg_hi(r.eax), 0x86);

    emu::RegAnswer c0;
    // An answer changes only the registers it sets, so AH has to be cleared here or it would still
    // hold the C0h of the request.
    c0.set(emu::R_EAX, 0xFF00, 0);
    c0.set(emu::R_EBX, 0xFFFF, 0xE6F5);
    c0.set(emu::R_ES, 0xFFFF, 0xF000);
    a.m.sysconf.c0 = c0;
    r = int15(0xC000);
    EXPECT_EQ(r.cflag, 0);
    EXPECT_EQ(reg_hi(r.eax), 0);
    EXPECT_EQ(r.es, 0xF000);
    EXPECT_EQ(reg_x(r.ebx), 0xE6F5);
}

TEST(EmuSysconf, PosServicesAbsentAnswerTheRefusal) {
    AttachedMachine a;
    // BL holds 1, a valid slot number, so the refusal comes from the absent service and not from
    // the argument.
    for (uint16_t ax : {0xC400, 0xC401, 0xC402}) {
        Regs r = int15(ax, 1);
        EXPECT_EQ(r.cflag, 1);
        EXPECT_EQ(reg_hi(r.eax), 0x86);
    }
    emu::RegAnswer keep;  // DOSBox: carry set, AH left as it was
    keep.cf = 1;
    a.m.sysconf.c4_refusal = keep;
    Regs r = int15(0xC400);
    EXPECT_EQ(r.cflag, 1);
    EXPECT_EQ(reg_hi(r.eax), 0xC4);
    EXPECT_EQ(a.m.pos_setup_slot, 0);
}

TEST(EmuSysconf, SetupModeShowsOnePosSlotAtATime) {
    PosMachine p;
    // The port map holds 0x11 here, yet the POS range answers FFh while no slot is selected.
    EXPECT_EQ(port_read_byte(0x0101), 0xFF);  // no slot in setup
    EXPECT_EQ(port_read_byte(0x0108), 0x22);  // outside the eight POS ports

    Regs r = int15(0xC400);
    EXPECT_EQ(r.cflag, 0);
    EXPECT_EQ(reg_x(r.edx), 0x0100);

    r = int15(0xC401, 1);
    EXPECT_EQ(r.cflag, 0);
    // With slot 1 in setup, port pos_base + n shows its POS byte n.
    for (uint16_t n = 0; n < 8; n++) EXPECT_EQ(port_read_byte((uint16_t)(0x0100 + n)), p.m.sysconf.slots[0].pos[n]);

    for (uint8_t refused : {2, 3, 0, 9}) {  // refused, unlisted, 0, beyond 8
        r = int15(0xC401, refused);
        EXPECT_EQ(r.cflag, 1);
        EXPECT_EQ(reg_hi(r.eax), 0x86);
        // a refusal leaves slot 1 in setup, its registers still readable
        EXPECT_EQ(p.m.pos_setup_slot, 1);
        EXPECT_EQ(port_read_byte(0x0103), p.m.sysconf.slots[0].pos[3]);
    }
    r = int15(0xC402);
    EXPECT_EQ(r.cflag, 0);
    EXPECT_EQ(p.m.pos_setup_slot, 0);
    EXPECT_EQ(port_read_byte(0x0100), 0xFF);

    // Only subfunctions 00h to 02h are answered; the next one is refused even though the service
    // is present.
    r = int15(0xC403);
    EXPECT_EQ(r.cflag, 1);
}

TEST(EmuCpu, ModelAnswersToggleTestAndLeaves) {
    AttachedMachine a;
    struct Case {
        bool id, ac;
        uint32_t mask;
        bool changes;
    };
    // The masks are bit 21 (ID) and bit 18 (AC) of EFLAGS. In the two middle rows the settings
    // differ, so the result must follow the flag that the mask names and not the other one.
    for (const Case& k : {Case{true, true, 0x200000, true}, Case{false, true, 0x200000, false},
                          Case{false, true, 0x40000, true}, Case{false, false, 0x40000, false}}) {
        a.m.cpu.id_toggles = k.id;
        a.m.cpu.ac_toggles = k.ac;
        uint32_t before = 0, after = 0;
        cpu_eflags_toggle(k.mask, &before, &after);
        EXPECT_EQ((before ^ after) != 0, k.changes);
        // No bit outside the mask may differ between the two readings.
        EXPECT_EQ((before ^ after) & ~k.mask, 0u);
    }
    // The four values are EAX, EBX, ECX and EDX in that order.
    a.m.cpu.leaves[0] = {1, 2, 3, 4};
    uint32_t r[4] = {9, 9, 9, 9};
    cpu_cpuid(0, &r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(r[0], 1u);
    EXPECT_EQ(r[3], 4u);
    // The array still holds 1 to 4 from the call before, so the zeros must really be written.
    cpu_cpuid(0x80000000u, &r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0u);  // unlisted leaf: zeros
}

#if defined(__x86_64__) || defined(__i386__)
TEST(EmuCpu, HostProcessorAnswersForReal) {
    AttachedMachine a;
    a.m.cpu.id_toggles = false;
    a.m.cpu.ac_toggles = false;
    // The host setting has to win over the two toggles, which are switched off above so that the
    // model alone would report no change.
    a.m.cpu.host = true;
    uint32_t before = 0, after = 0;
    cpu_eflags_toggle(0x200000, &before, &after);
    EXPECT_NE(before & 0x200000, after & 0x200000);  // every x86-64 has CPUID
    cpu_eflags_toggle(0x40000, &before, &after);
    EXPECT_NE(before & 0x40000, after & 0x40000);
    // The flags are back: an unaligned access after the test does not fault.
    // (The access is made in assembly: in C++ it would be undefined behaviour.)
    alignas(8) unsigned char buf[16] = {0, 0x04, 0x03, 0x02, 0x01};
    uint32_t odd = 0;
    // Reads four bytes at buf + 1, an odd address because buf is aligned to 8. The bytes 04 03 02
    // 01 give 0x01020304 in little-endian order. If the AC flag were still set, this access could
    // raise an alignment fault.
    asm volatile("movl 1(%1), %0" : "=r"(odd) : "r"(buf) : "memory");
    EXPECT_EQ(odd, 0x01020304u);
    uint32_t r[4] = {};
    cpu_cpuid(0, &r[0], &r[1], &r[2], &r[3]);
    // Leaf 0 returns the highest basic leaf in EAX and the first letters of the vendor name in
    // EBX, so neither is zero on a real processor.
    EXPECT_GE(r[0], 1u);
    EXPECT_NE(r[1], 0u);
}
#endif

namespace {

// A profile directory of its own; load_error loads the given machine.toml.
struct TempProfile : testing_support::TempDir {
    // Every call uses the same file name in the same directory, so one TempProfile serves a whole
    // list of bad tables.
    std::string load_error(const std::string& toml) const {
        write("machine.toml", toml);
        return testing_support::profile_load_error(dir);
    }
};

}  // namespace

TEST(ProfileCpuSysconf, LoadsTablesAndRefusesBadOnes) {
    TempProfile p;
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before load_profile reads it.
    std::ofstream(p.dir + "/machine.toml") << "[bios]\nint11 = { ax = 0x4227 }\n"
                                              "[cpu]\nid_toggles = false\nac_toggles = true\n"
                                              "leaves = { \"0x80000000\" = [0x80000004, 0, 0, 0] }\n"
                                              "[sysconf]\nc0 = { ah = 0, es = 0xF000, bx = 0xE6F5 }\n"
                                              "[mca]\npos_base = 0x0200\n"
                                              "slots = [ { pos = \"FF DD 5D 20 00 00 00 00\" }, {}, { accept = false } ]\n";
    emu::Machine m;
    ASSERT_NO_THROW(profile::load_profile(p.dir, m));
    // Has to stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(m.int11.has_value());
    EXPECT_EQ(m.int11->value[emu::R_EAX] & 0xFFFF, 0x4227u);
    EXPECT_FALSE(m.cpu.id_toggles);
    EXPECT_TRUE(m.cpu.ac_toggles);
    EXPECT_EQ(m.cpu.leaves.at(0x80000000u)[0], 0x80000004u);
    EXPECT_TRUE(m.sysconf.c0.has_value());
    // No key in the text names this field; loading the tables switches the service on.
    EXPECT_TRUE(m.sysconf.pos_service);
    EXPECT_EQ(m.sysconf.pos_base, 0x0200);
    // The checks below index the vector, so a wrong size must end the test here.
    ASSERT_EQ(m.sysconf.slots.size(), 3u);
    EXPECT_EQ(m.sysconf.slots[0].pos[1], 0xDD);
    EXPECT_EQ(m.sysconf.slots[1].pos[0], 0xFF);  // an empty slot
    EXPECT_EQ(m.sysconf.slots[1].pos[7], 0xFF);
    // A slot without keys still accepts setup; only an explicit accept = false refuses it.
    EXPECT_TRUE(m.sysconf.slots[1].accept);
    EXPECT_FALSE(m.sysconf.slots[2].accept);

    // The needle is the key path that the error message must name.
    struct Bad {
        const char* toml;
        const char* needle;
    };
    // The rows cover unknown keys, wrong types, lists of the wrong length and values out of range.
    // Nine slots exceed the limit of eight, and eight ports from 0xFFFC would run to 0x10003, past
    // the last port 0xFFFF.
    const Bad bad[] = {
        {"[cpu]\nspeed = 33\n", "cpu.speed"},
        {"[cpu]\nleaves = { \"0x1\" = [1, 2, 3] }\n", "cpu.leaves"},
        {"[cpu]\nleaves = { \"leaf\" = [1, 2, 3, 4] }\n", "cpu.leaves"},
        {"[cpu]\nid_toggles = 1\n", "cpu.id_toggles"},
        {"[mca]\nslots = [ { pos = \"FF FF FF\" } ]\n", "mca.slots[0].pos"},
        {"[mca]\nslots = [ { adapter = 1 } ]\n", "mca.slots[0]"},
        {"[mca]\nslots = [ {}, {}, {}, {}, {}, {}, {}, {}, {} ]\n", "mca.slots"},
        {"[mca]\npos_base = 0xFFFC\n", "mca.pos_base"},
        {"[sysconf]\nc1 = { ah = 0 }\n", "sysconf.c1"},
    };
    for (const Bad& b : bad) {
        std::string err = p.load_error(b.toml);
        // The message must name the file as well as the key, so that a user can find the faulty
        // entry.
        EXPECT_NE(err.find("machine.toml"), std::string::npos) << err;
        EXPECT_NE(err.find(b.needle), std::string::npos) << err;
    }
}
