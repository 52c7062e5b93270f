// [pci] in machine profiles: the configuration file in lspci's text form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "emu/machine.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

namespace {

using Dir = testing_support::TempDir;

// The text ends inside the [pci] table with a line break, so a test can append another key, such
// as failing_reads, and it still belongs to [pci].
const std::string TOML =
    "[pci]\ninstall = { ah = 0, al = 1, bx = 0x0210, cl = 0, edx = 0x20494350 }\nconfig = \"pci.txt\"\n";

// The offset has at least two hex digits, so 0x100 comes out as "100:". Values count up from first
// and wrap after FF.
std::string row(int off, int first = 0) {
    char b[64];
    std::string s;
    std::snprintf(b, sizeof b, "%02x:", off);
    s = b;
    for (int i = 0; i < 16; i++) {
        std::snprintf(b, sizeof b, " %02x", (first + i) & 0xFF);
        s += b;
    }
    return s + "\n";
}

// Each byte equals its own offset, so a check can tell which byte it got: rows(4) is a 64-byte
// dump, rows(16) a full 256 bytes.
std::string rows(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += row(i * 16, i * 16);
    return s;
}

TEST(PciProfile, ConfigurationFileLoads) {
    Dir d;
    d.write("machine.toml", TOML + "failing_reads = [ { bdf = \"01:1f.7\", reg = 0x3C } ]\n");
    // The second function line ends in CR LF and the others in LF, so both line ends must load.
    d.write("pci.txt", "00:00.0 0600: 8086:1237 (rev 02)\n" + rows(16) + "\n01:1f.7 Ethernet controller\r\n" +
                           rows(4) + "\n");
    emu::Machine m;
    profile::load_profile(d.dir, m);
    EXPECT_TRUE(m.pci.present);
    ASSERT_EQ(m.pci.config.size(), 2u);
    EXPECT_EQ(m.pci.config.at(0x0000)[0xFF], 0xFF);
    // The key packs bus, device and function: 01h << 8 | 1Fh << 3 | 7 = 01FFh.
    const auto& f = m.pci.config.at(0x01FF);
    EXPECT_EQ(f[0x3F], 0x3F);
    EXPECT_EQ(f[0x40], 0x00);  // beyond a 64-byte dump
    // The register goes below the function's key, giving 1FF3Ch. The entry names no status, so 87h
    // is the default.
    EXPECT_EQ(m.pci.failing_reads.at((0x01FFu << 8) | 0x3C), 0x87);
}

TEST(PciProfile, BadConfigurationLinesNameFileAndLine) {
    struct Case {
        std::string text;
        int line;
    } cases[] = {
        {row(0), 1},                                                     // row before any function line
        {"00:00.0 x\n" + rows(3) + "\n", 1},                             // 48 bytes
        {"00:00.0 x\n" + row(0) + row(0x20), 3},                         // offset out of sequence
        {"00:00.0 x\n00: 86 80 37\n", 2},                                // short row
        {"00:00.0 x\n00: 86 80 37 12 03 01 00 00 02 00 00 06 00 00 00 zz\n", 2},  // not hex
        {"00:20.0 x\n" + rows(4), 1},                                    // device 32
        {"00:00.8 x\n" + rows(4), 1},                                    // function 8
        {"00:00.0 x\n" + rows(4) + "00:00.0 y\n" + rows(4), 6},          // listed twice
        {"00:00.0 x\n" + rows(16) + row(0x100), 18},                     // beyond 256 bytes
        {"hello\n", 1},
    };
    for (const Case& c : cases) {
        Dir d;
        d.write("machine.toml", TOML);
        d.write("pci.txt", c.text);
        emu::Machine m;
        // Stays in place if the load succeeds, so the search below fails and the output says why.
        std::string msg = "(loaded)";
        try {
            profile::load_profile(d.dir, m);
        } catch (const profile::ProfileError& e) {
            msg = e.what();
        }
        EXPECT_NE(msg.find("pci.txt:" + std::to_string(c.line) + ":"), std::string::npos) << c.text << msg;
    }
}

TEST(PciProfile, PciTableKeys) {
    Dir d;
    d.write("pci.txt", "");
    const char* bad[] = {
        "[pci]\nconfig = \"pci.txt\"\n",                                        // config without install
        "[pci]\ninstall = { ah = 0 }\nrom = 1\n",                               // unknown key
        "[pci]\ninstall = { ah = 0 }\nfailing_reads = [ { bdf = \"0:1.0\", reg = 0 } ]\n",
        "[pci]\ninstall = { ah = 0 }\nfailing_reads = [ { bdf = \"00:01.0\", reg = 0x100 } ]\n",
        "[pci]\ninstall = { ah = 0 }\nconfig = \"../pci.txt\"\n",
    };
    for (const char* t : bad) {
        d.write("machine.toml", t);
        emu::Machine m;
        EXPECT_THROW(profile::load_profile(d.dir, m), profile::ProfileError) << t;
    }
    // refusal alone: no PCI BIOS, with the profile's own answer
    d.write("machine.toml", "[pci]\nrefusal = { cf = 1, ah = 0x81 }\n");
    emu::Machine m;
    profile::load_profile(d.dir, m);
    EXPECT_FALSE(m.pci.present);
    // The mask keeps AH alone, bits 8 to 15, so 81h reads as 8100h.
    EXPECT_EQ(m.pci.refusal.value[emu::R_EAX] & 0xFF00, 0x8100u);
}

}  // namespace
