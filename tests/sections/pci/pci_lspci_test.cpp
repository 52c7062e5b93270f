// The PCI report block of bundled profiles against an independent decoder:
// lspci reading the same configuration file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sections/pci/pci.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::report_text;
using testing_support::TempCwd;
using testing_support::command_output;

namespace {

// Compares two decodings of the same PCI configuration data by bringing both into one form.
// from_lspci and from_report each read their text line by line and fill a map from bus address to
// this record; lower-case hex and trimmed addresses remove differences that are only notation. The
// test runs lspci on a profile's pci.txt, loads the same profile, probes it, writes the report and
// compares the two maps. Where the programs differ by design, expected_irq and a condition on the
// subsystem ids adjust the comparison.
struct Fn {
    std::string ids, cls, rev = "00", subsys, irq;  // irq: "" without a pin, else "LINE pin X"
    std::map<int, std::string> bars;                 // slot -> "io ADDR" / "mem ADDR" (lower-case hex, no zeros in front)
};


// Going through a number drops leading zeros but keeps one digit for zero: "0000c000" becomes
// "c000" and "00000000" becomes "0". Non-hex text would throw, but the callers pass only digits
// matched by their patterns.
std::string hex_trim(const std::string& h) {
    unsigned long long v = std::stoull(h, nullptr, 16);
    char b[32];
    std::snprintf(b, sizeof b, "%llx", v);
    return b;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::map<std::string, Fn> from_lspci(const std::string& text) {
    std::map<std::string, Fn> fns;
    // The class code is the bracketed number followed by a colon, the ids are the bracketed pair
    // after it. Both are needed in numeric form, which is why lspci is run with -nn.
    std::regex head(R"(^([0-9a-f]{2}:[0-9a-f]{2}\.[0-7]) .*\[([0-9a-f]{4})\]: .*\[([0-9a-f]{4}:[0-9a-f]{4})\])");
    std::regex rev(R"(\(rev ([0-9a-f]{2})\))"), progif(R"(\(prog-if ([0-9a-f]{2}))");
    std::regex sub(R"(^\tSubsystem: .*\[([0-9a-f]{4}:[0-9a-f]{4})\])");
    std::regex irq(R"(^\tInterrupt: pin ([A-Z?]) routed to IRQ (\d+))");
    std::regex region(R"(^\tRegion (\d): (I/O ports|Memory) at ([0-9a-f]+))");
    // Points at the function whose detail lines are being read. Adding entries to a std::map does
    // not move existing ones, so the pointer stays valid as the map grows.
    Fn* cur = nullptr;
    std::smatch m;
    for (const std::string& line : split_lines(text)) {
        if (std::regex_search(line, m, head)) {
            cur = &fns[m[1]];
            cur->ids = m[3];
            // lspci need not print a prog-if; "00" then stands in. Class 0300 without one becomes
            // "03/00/00", the form used in the report.
            std::string pi = "00";
            std::smatch r;
            if (std::regex_search(line, r, progif)) pi = r[1];
            cur->cls = m[2].str().substr(0, 2) + "/" + m[2].str().substr(2, 2) + "/" + pi;
            if (std::regex_search(line, r, rev)) cur->rev = r[1];
        } else if (cur && std::regex_search(line, m, sub)) {
            cur->subsys = m[1];
        } else if (cur && std::regex_search(line, m, irq)) {
            cur->irq = m[2].str() + " pin " + m[1].str();
        } else if (cur && std::regex_search(line, m, region)) {
            cur->bars[std::stoi(m[1])] = (m[2] == "I/O ports" ? "io " : "mem ") + hex_trim(m[3]);
        }
    }
    return fns;
}

std::string lower(std::string s) {
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 7Fh.
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

std::map<std::string, Fn> from_report(const std::string& text) {
    std::map<std::string, Fn> fns;
    std::regex head(R"(^([0-9A-F]{2}:[0-9A-F]{2}\.[0-7])  ([0-9A-F]{4}:[0-9A-F]{4})$)");
    std::regex code(R"(^ Klassencode      : (../../..)$)"), rev(R"(^ Revision         : (..)h$)");
    // The pin part is optional: "11 (INTA#)" becomes "11 pin A" and a bare "11" becomes "11 pin
    // ?". A line with other text after the colon does not match and leaves irq empty.
    std::regex sub(R"(^ Subsystem        : (.{4}:.{4})$)"), irq(R"(^ IRQ              : (\d+)(?: \(INT([A-D])#\))?$)");
    std::regex bar(R"(^ BAR(\d)             : (I/O|Speicher) ([0-9A-F]+)h)");
    Fn* cur = nullptr;
    std::smatch m;
    for (const std::string& line : split_lines(text)) {
        if (std::regex_search(line, m, head)) {
            cur = &fns[lower(m[1])];
            cur->ids = lower(m[2]);
        } else if (!cur) {
            continue;
        } else if (std::regex_search(line, m, code)) {
            cur->cls = lower(m[1]);
        } else if (std::regex_search(line, m, rev)) {
            cur->rev = lower(m[1]);
        } else if (std::regex_search(line, m, sub)) {
            cur->subsys = lower(m[1]);
        } else if (std::regex_search(line, m, irq)) {
            cur->irq = m[1].str() + " pin " + (m[2].matched ? m[2].str() : "?");
        } else if (std::regex_search(line, m, bar)) {
            cur->bars[std::stoi(m[1])] = (m[2] == "I/O" ? "io " : "mem ") + hex_trim(m[3]);
        }
    }
    return fns;
}

// What our IRQ line must say for lspci's "LINE pin X": nothing for pin 0 ("?")
// or an unrouted line 255, the pin letter only for pins A to D.
std::string expected_irq(const std::string& lspci) {
    if (lspci.empty()) return "";
    std::string line = lspci.substr(0, lspci.find(' '));
    char pin = lspci.back();
    if (pin == '?' || line == "255") return "";
    // Pins outside A to D keep their line but lose the letter: "11 pin E" becomes "11 pin ?", the
    // same form from_report gives a line without a pin.
    return line + " pin " + (pin >= 'A' && pin <= 'D' ? std::string(1, pin) : "?");
}

TEST(PciLspci, BundledProfilesAgree) {
    if (command_output("command -v lspci").empty()) GTEST_SKIP() << "lspci is not installed";
    // Profiles without 64-bit BARs or CardBus bridges: lspci decodes those
    // differently (an upper half as a region of its own, CardBus socket registers).
    for (const char* name : {"qemu-i440fx", "pci-interrupt-pins", "pci-subsystem-ids", "pci-128-functions"}) {
        SCOPED_TRACE(name);
        std::string dir = std::string(ORVSCAN_SOURCE_DIR) + "/profiles/" + name;
        std::map<std::string, Fn> want = from_lspci(command_output("lspci -F '" + dir + "/pci.txt' -vv -nn 2>/dev/null"));
        // Error output is discarded above, so an lspci run that failed is noticed here, as an
        // empty map.
        ASSERT_FALSE(want.empty());

        TempCwd cwd;
        AttachedMachine am;
        profile::load_profile(dir, am.m);
        auto p = std::make_unique<PciInfo>();
        probe_pci(*p);
        std::map<std::string, Fn> got = from_report(report_text([&](FILE* f) { write_pci(f, *p); }));

        // Equal sizes plus the lookup of each wanted address below prove that both sides list the
        // same functions, with none extra in the report.
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [bdf, w] : want) {
            SCOPED_TRACE(bdf);
            ASSERT_TRUE(got.count(bdf));
            const Fn& g = got[bdf];
            EXPECT_EQ(g.ids, w.ids);
            EXPECT_EQ(g.cls, w.cls);
            EXPECT_EQ(g.rev, w.rev);
            if (!g.subsys.empty()) {
                EXPECT_EQ(g.subsys, w.subsys);  // lspci also shows the ids we leave out
            }
            EXPECT_EQ(g.irq, expected_irq(w.irq));
            // Compares whole maps, so a BAR that only one side lists fails just like a differing
            // kind or address.
            EXPECT_EQ(g.bars, w.bars);
        }
    }
}

}  // namespace
