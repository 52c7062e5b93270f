// The bus scan against scripted PCI BIOS machines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "sections/pci/pci.h"
#include "support/harness.h"
#include "pci_test_util.h"

using pci_test::add_function;
using pci_test::fail_read;
using pci_test::install_bios;
using testing_support::AttachedMachine;

namespace {

std::unique_ptr<PciInfo> scan() {
    auto p = std::make_unique<PciInfo>();
    std::memset(p.get(), 0xAA, sizeof *p);  // the probe must clear what it does not write
    probe_pci(*p);
    return p;
}

// The configuration reads the scan made, as (bdf, register) pairs.
std::vector<std::pair<uint16_t, uint16_t>> config_reads(const emu::Machine& m) {
    std::vector<std::pair<uint16_t, uint16_t>> v;
    for (const auto& c : m.log)
        if (c.kind == emu::CallRecord::INT && c.vector == 0x1A && (c.in.eax & 0xFFFF) != 0xB101)
            v.push_back({(uint16_t)(c.in.ebx & 0xFFFF), (uint16_t)(c.in.edi & 0xFFFF)});
    return v;
}

TEST(PciScan, InstallationCheckDecidesEverything) {
    struct Case {
        uint16_t cf;
        uint16_t ax;
        uint32_t edx;
        bool present;
    } cases[] = {
        {0, 0x0001, 0x20494350, true},
        {1, 0x0001, 0x20494350, false},  // carry set
        {0, 0x8601, 0x20494350, false},  // AH not 00h
        {0, 0x0001, 0x00004350, false},  // only the low word of the signature
        {0, 0x0001, 0x49435020, false},  // signature in the wrong order
    };
    for (const Case& c : cases) {
        AttachedMachine am;
        install_bios(am.m, 0);
        am.m.pci.install.cf = c.cf;
        am.m.pci.install.set(emu::R_EAX, 0xFFFF, c.ax);
        am.m.pci.install.set(emu::R_EDX, 0xFFFFFFFF, c.edx);
        add_function(am.m, 0, 0, 0, 0x8086, 0x1237, 0x06, 0x00);
        auto p = scan();
        EXPECT_EQ(p->bios_present, c.present ? 1 : 0) << c.cf << " " << c.ax << " " << c.edx;
        EXPECT_EQ(p->device_count, c.present ? 1 : 0);
        if (!c.present) {
            PciInfo zero;
            std::memset(&zero, 0, sizeof zero);
            EXPECT_EQ(std::memcmp(p.get(), &zero, sizeof zero), 0);
        }
    }

    AttachedMachine am;
    install_bios(am.m, 0x07);
    am.m.pci.install.set(emu::R_EBX, 0xFFFF, 0x0300);
    am.m.log_calls = true;
    auto p = scan();
    EXPECT_EQ(p->bios_version, 0x0300);
    EXPECT_EQ(p->hw_mechanism, 0x01);
    EXPECT_EQ(p->last_bus, 0x07);
    ASSERT_FALSE(am.m.log.empty());
    const Regs& in = am.m.log[0].in;
    EXPECT_EQ(in.eax, 0xB101u);
    EXPECT_EQ(in.ebx | in.ecx | in.edx | in.esi | in.edi | in.ebp, 0u);
}

TEST(PciScan, ReadServicesGetBusDeviceFunctionAndRegister) {
    AttachedMachine am;
    install_bios(am.m, 0x02);
    add_function(am.m, 2, 0x1F, 0, 0x10EC, 0x8139, 0x02, 0x00, 0x80).w16(0x3C, 0x010B);
    add_function(am.m, 2, 0x1F, 7, 0x10EC, 0x8139);
    am.m.log_calls = true;
    auto p = scan();
    ASSERT_EQ(p->device_count, 2);
    EXPECT_EQ(p->devices[1].bus, 2);
    EXPECT_EQ(p->devices[1].device, 0x1F);
    EXPECT_EQ(p->devices[1].function, 7);
    bool saw = false;
    for (const auto& c : am.m.log) {
        if (c.kind != emu::CallRecord::INT) continue;
        uint16_t ax = c.in.eax & 0xFFFF;
        EXPECT_TRUE(ax == 0xB101 || ax == 0xB109 || ax == 0xB10A) << std::hex << ax;  // no byte reads
        if (ax == 0xB109 && (c.in.ebx & 0xFFFF) == 0x02FF && (c.in.edi & 0xFFFF) == 0x3C) saw = true;
    }
    EXPECT_TRUE(saw);  // BH = bus 2, BL = 1Fh * 8 + 7, DI = 3Ch
}

TEST(PciScan, BusRange) {
    {
        AttachedMachine am;
        install_bios(am.m, 0);
        add_function(am.m, 0, 0, 0, 0x8086, 0x1237);
        add_function(am.m, 1, 0, 0, 0x10EC, 0x8139);
        EXPECT_EQ(scan()->device_count, 1);
    }
    {
        AttachedMachine am;
        install_bios(am.m, 0xFF);
        add_function(am.m, 0, 0, 0, 0x8086, 0x1237);
        add_function(am.m, 0xFF, 0x1F, 0, 0x10EC, 0x8139);
        am.m.log_calls = true;
        auto p = scan();  // ends after bus 255
        ASSERT_EQ(p->device_count, 2);
        EXPECT_EQ(p->devices[1].bus, 0xFF);
        EXPECT_EQ(p->last_bus, 0xFF);
        auto reads = config_reads(am.m);
        EXPECT_EQ(reads.back().first, pci_test::bdf(0xFF, 0x1F, 0));
    }
}

TEST(PciScan, FunctionZeroAndMultiFunction) {
    AttachedMachine am;
    install_bios(am.m, 0);
    // device 1: function 0 absent, function 1 would answer
    add_function(am.m, 0, 1, 1, 0x8086, 0x7111, 0x01, 0x01);
    // device 2: function 0's vendor read refused, function 1 would answer
    add_function(am.m, 0, 2, 0, 0x8086, 0x7110, 0x06, 0x01, 0x80);
    add_function(am.m, 0, 2, 1, 0x8086, 0x7111, 0x01, 0x01);
    fail_read(am.m, 0, 2, 0, 0x00);
    // device 3: single-function, so function 1 is never looked at
    add_function(am.m, 0, 3, 0, 0x10EC, 0x8139);
    add_function(am.m, 0, 3, 1, 0x10EC, 0x8139);
    // device 4: multi-function (81h), functions 2 and 7 present, vendor 0000h is recorded
    add_function(am.m, 0, 4, 0, 0x8086, 0x244E, 0x06, 0x04, 0x81);
    add_function(am.m, 0, 4, 2, 0x0000, 0x0001);
    add_function(am.m, 0, 4, 7, 0x8086, 0x7113, 0x06, 0x80);
    // device 5: header type read fails on function 0: no multi-function test passes
    add_function(am.m, 0, 5, 0, 0x1022, 0x2000, 0x02, 0x00, 0x80);
    add_function(am.m, 0, 5, 1, 0x1022, 0x2000);
    fail_read(am.m, 0, 5, 0, 0x0E);
    auto p = scan();
    ASSERT_EQ(p->device_count, 5);
    const uint8_t expect[][2] = {{3, 0}, {4, 0}, {4, 2}, {4, 7}, {5, 0}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(p->devices[i].device, expect[i][0]) << i;
        EXPECT_EQ(p->devices[i].function, expect[i][1]) << i;
    }
    EXPECT_EQ(p->devices[2].vendor_id, 0x0000);
    EXPECT_EQ(p->devices[2].device_id, 0x0001);
    EXPECT_EQ(p->devices[1].bar_count, 2);     // layout 1 from header type 81h
    EXPECT_EQ(p->devices[1].header_type, 0x81);
    EXPECT_EQ(p->devices[4].header_type, 0x00);
}

TEST(PciScan, HeaderLayoutsAndSubsystem) {
    AttachedMachine am;
    install_bios(am.m, 0);
    add_function(am.m, 0, 0, 0, 0x8086, 0x1237, 0x06, 0x00).w16(0x2C, 0x1AF4).w16(0x2E, 0x1100);
    add_function(am.m, 0, 1, 0, 0x8086, 0x244E, 0x06, 0x04, 0x01)
        .bar(0, 0xFEA00000).bar(1, 0xE001).bar(2, 0xFEB00000).w16(0x2C, 0x1AF4).w16(0x2E, 0x1100);
    add_function(am.m, 0, 2, 0, 0x104C, 0xAC56, 0x06, 0x07, 0x02).bar(0, 0xFEEF0000).w16(0x2C, 0x1AF4);
    add_function(am.m, 0, 3, 0, 0x10EC, 0x8139).w16(0x2C, 0x0000).w16(0x2E, 0x1234);
    add_function(am.m, 0, 4, 0, 0x10EC, 0x8139).w16(0x2C, 0xFFFF).w16(0x2E, 0xFFFF);
    add_function(am.m, 0, 5, 0, 0x10EC, 0x8139, 0x02, 0x00, 0x05).bar(0, 0xC001);  // unknown layout
    auto p = scan();
    ASSERT_EQ(p->device_count, 6);
    const PciDevice* d = p->devices;
    EXPECT_EQ(d[0].subsys_valid, 1);
    EXPECT_EQ(d[0].subsys_vendor_id, 0x1AF4);
    EXPECT_EQ(d[0].subsys_id, 0x1100);
    EXPECT_EQ(d[0].bar_count, 6);
    // PCI-to-PCI bridge: two slots, no subsystem
    EXPECT_EQ(d[1].bar_count, 2);
    EXPECT_EQ(d[1].bars[0].valid + d[1].bars[1].valid, 2);
    EXPECT_EQ(d[1].bars[2].valid, 0);
    EXPECT_EQ(d[1].subsys_vendor_id | d[1].subsys_id | d[1].subsys_valid, 0);
    // CardBus bridge: no slots, no subsystem
    EXPECT_EQ(d[2].bar_count, 0);
    EXPECT_EQ(d[2].bars[0].valid, 0);
    EXPECT_EQ(d[2].subsys_vendor_id | d[2].subsys_valid, 0);
    // 0000h and FFFFh are stored but not valid
    EXPECT_EQ(d[3].subsys_valid, 0);
    EXPECT_EQ(d[3].subsys_id, 0x1234);
    EXPECT_EQ(d[4].subsys_valid, 0);
    EXPECT_EQ(d[4].subsys_vendor_id, 0xFFFF);
    EXPECT_EQ(d[5].bar_count, 0);
    EXPECT_EQ(p->isa_bridge_found, 0);
}

TEST(PciScan, BarDecoding) {
    AttachedMachine am;
    install_bios(am.m, 0);
    add_function(am.m, 0, 0, 0, 0x1002, 0x4752, 0x03, 0x00)
        .bar(0, 0x0000D003)    // I/O: bits 1..0 cleared
        .bar(1, 0xFE80000A)    // memory type 01b, prefetchable: recorded as 32-bit
        .bar(2, 0xE000000C)    // 64-bit prefetchable ...
        .bar(3, 0x0000000F)    // ... its upper half
        .bar(4, 0xFFFFFFFF)    // invalid
        .bar(5, 0xD0000006);   // type 11b: 32-bit
    add_function(am.m, 0, 1, 0, 0x8086, 0x100E).bar(0, 0xFE900004).bar(1, 0).bar(2, 0xC001).bar(5, 0xD000000C);
    am.m.log_calls = true;
    auto p = scan();
    ASSERT_EQ(p->device_count, 2);
    const PciBar* b = p->devices[0].bars;
    EXPECT_TRUE(b[0].valid && b[0].is_io);
    EXPECT_EQ(b[0].base, 0xD000u);
    EXPECT_EQ(b[0].prefetchable, 0);
    EXPECT_TRUE(b[1].valid && !b[1].is_io && !b[1].is_64bit && b[1].prefetchable);
    EXPECT_EQ(b[1].base, 0xFE800000u);
    EXPECT_TRUE(b[2].valid && b[2].is_64bit && b[2].prefetchable);
    EXPECT_EQ(b[2].base, 0xE0000000u);
    EXPECT_EQ(b[2].base_high, 0x0000000Fu);
    EXPECT_EQ(b[3].valid, 0);
    EXPECT_EQ(b[4].valid, 0);
    EXPECT_TRUE(b[5].valid && !b[5].is_64bit);
    EXPECT_EQ(b[5].base, 0xD0000000u);

    const PciBar* c = p->devices[1].bars;
    EXPECT_TRUE(c[0].is_64bit && !c[0].prefetchable);  // slot 0 is 64-bit: slot 1 is its upper half
    EXPECT_EQ(c[0].base_high, 0u);
    EXPECT_EQ(c[1].valid, 0);
    EXPECT_TRUE(c[2].valid && c[2].is_io);             // decoding goes on with slot 2
    EXPECT_TRUE(c[5].valid && c[5].is_64bit);           // slot 5: no upper half to read
    EXPECT_EQ(c[5].base_high, 0u);
    for (auto r : config_reads(am.m)) EXPECT_LE(r.second, 0x3C) << std::hex << r.second;  // nothing beyond 24h but 2Ch..3Ch
    for (auto r : config_reads(am.m)) EXPECT_NE(r.second, 0x28);
}

TEST(PciScan, FailingReadsLeaveDefaults) {
    AttachedMachine am;
    install_bios(am.m, 0);
    add_function(am.m, 0, 0, 0, 0x10EC, 0x8139, 0x02, 0x00)
        .w8(0x08, 0x20).w16(0x2C, 0x10EC).w16(0x2E, 0x8139).w16(0x3C, 0x010B)
        .bar(0, 0xC001).bar(1, 0xFEB00000).bar(2, 0xE000000C).bar(3, 0x1);
    fail_read(am.m, 0, 0, 0, 0x02);
    fail_read(am.m, 0, 0, 0, 0x2C);
    fail_read(am.m, 0, 0, 0, 0x10);
    fail_read(am.m, 0, 0, 0, 0x1C, 0x86);  // the upper half of the 64-bit BAR
    fail_read(am.m, 0, 0, 0, 0x3C);
    auto p = scan();
    ASSERT_EQ(p->device_count, 1);
    const PciDevice& d = p->devices[0];
    EXPECT_EQ(d.device_id, 0);          // failed, and the next reads still happen
    EXPECT_EQ(d.revision, 0x20);
    EXPECT_EQ(d.class_code, 0x02);
    EXPECT_EQ(d.subsys_vendor_id, 0);
    EXPECT_EQ(d.subsys_valid, 0);
    EXPECT_EQ(d.subsys_id, 0x8139);
    EXPECT_EQ(d.bars[0].valid, 0);
    EXPECT_EQ(d.bars[1].valid, 1);
    EXPECT_TRUE(d.bars[2].valid && d.bars[2].is_64bit);
    EXPECT_EQ(d.bars[2].base_high, 0u);
    EXPECT_EQ(d.bars[3].valid, 0);      // skipped although its read failed
    EXPECT_EQ(d.irq_line, 0xFF);
    EXPECT_EQ(d.irq_pin, 0);

    // Class and header type reads failing: layout 0, class 00h.
    AttachedMachine am2;
    install_bios(am2.m, 0);
    add_function(am2.m, 0, 0, 0, 0x8086, 0x244E, 0x06, 0x04, 0x01).bar(3, 0xC001);
    fail_read(am2.m, 0, 0, 0, 0x0A);
    fail_read(am2.m, 0, 0, 0, 0x0E);
    p = scan();
    EXPECT_EQ(p->devices[0].class_code, 0);
    EXPECT_EQ(p->devices[0].header_type, 0);
    EXPECT_EQ(p->devices[0].bar_count, 6);
    EXPECT_EQ(p->devices[0].bars[3].valid, 1);
}

void fill_functions(emu::Machine& m, int count) {
    // single-function devices over buses 0 to 4, plus an ISA bridge as the last one
    for (int i = 0; i < count; i++) {
        bool last = i == count - 1;
        add_function(m, (uint8_t)(i / 32), (uint8_t)(i % 32), 0, 0x8086, 0x100E, last ? 0x06 : 0x02,
                     last ? 0x01 : 0x00);
    }
}

TEST(PciScan, DeviceListLimit) {
    {
        AttachedMachine am;
        install_bios(am.m, 4);
        fill_functions(am.m, 128);
        auto p = scan();
        EXPECT_EQ(p->device_count, 128);
        EXPECT_EQ(p->list_truncated, 0);
        EXPECT_EQ(p->isa_bridge_found, 1);  // the 128th function
        EXPECT_EQ(p->devices[127].bus, 3);
        EXPECT_EQ(p->devices[127].device, 31);
    }
    {
        AttachedMachine am;
        install_bios(am.m, 4);
        fill_functions(am.m, 131);
        am.m.log_calls = true;
        auto p = scan();
        EXPECT_EQ(p->device_count, 128);
        EXPECT_EQ(p->list_truncated, 1);
        EXPECT_EQ(p->isa_bridge_found, 0);  // only in a function that was not recorded
        // The 129th function's vendor and header type are the last reads made.
        auto reads = config_reads(am.m);
        ASSERT_GE(reads.size(), 2u);
        EXPECT_EQ(reads[reads.size() - 2], std::make_pair(pci_test::bdf(4, 0, 0), (uint16_t)0x00));
        EXPECT_EQ(reads.back(), std::make_pair(pci_test::bdf(4, 0, 0), (uint16_t)0x0E));
    }
    {
        // The limit met inside a multi-function device ends the scan there too.
        AttachedMachine am;
        install_bios(am.m, 0);
        for (int dev = 0; dev < 17; dev++)
            for (int fn = 0; fn < 8; fn++)
                add_function(am.m, 0, (uint8_t)dev, (uint8_t)fn, 0x8086, 0x7000, 0x06, 0x80, 0x80);
        am.m.log_calls = true;
        auto p = scan();
        EXPECT_EQ(p->device_count, 128);
        EXPECT_EQ(p->list_truncated, 1);
        EXPECT_EQ(config_reads(am.m).back(), std::make_pair(pci_test::bdf(0, 16, 0), (uint16_t)0x0E));
    }
}

TEST(PciScan, IsaBridgeAnywhere) {
    AttachedMachine am;
    install_bios(am.m, 1);
    add_function(am.m, 0, 0, 0, 0x8086, 0x1237, 0x06, 0x00);
    add_function(am.m, 1, 9, 0, 0x8086, 0x7000, 0x06, 0x01);
    add_function(am.m, 1, 10, 0, 0x8086, 0x244E, 0x06, 0x04);
    EXPECT_EQ(scan()->isa_bridge_found, 1);
}

}  // namespace
