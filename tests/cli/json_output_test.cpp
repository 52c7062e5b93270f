// `--json`: one document that parses, whose fields agree with what the pages
// print for the same machine, with texts as the right Unicode characters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "cli/json_output.h"
#include "emu/cp850.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::TempCwd;
using Json = nlohmann::ordered_json;  // keeps the order of the document

namespace {

struct Machine : AttachedMachine {
    Json doc;
    explicit Machine(const char* profile) {
        profile::load_profile(testing_support::bundled_profile(profile), m);
        const Snapshot& s = program_start();
        doc = Json::parse(cli::json_document(s));
    }
    // Page n as UTF-8, the way --show prints it.
    std::string page(int n) {
        con.clear_output();
        const Snapshot& s = program_start();
        switch (n) {
            case 1: show_system(s.sys, s.bios, s.smbios); break;
            case 2: show_cpu(s.cpu); break;
            case 4: show_pci(s.pci); break;
            case 5: show_isa_pnp(s.pnp); break;
            case 7: show_mca(s.mca); break;
            default: break;
        }
        return emu::cp850_to_utf8(out().data(), out().size());
    }
};

// The values after "LABEL: " on every line of text that starts with label.
std::vector<std::string> values(const std::string& text, const std::string& label) {
    std::vector<std::string> v;
    std::regex line("(^|\n)" + label + " *: ([^\n]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        v.push_back((*it)[2]);
    return v;
}

}  // namespace

TEST(Json, FieldsAgreeWithThePages) {
    TempCwd cwd;  // no databases
    {
        Machine q("qemu-i440fx");
        const Json& d = q.doc;
        EXPECT_EQ(d["format"], cli::JSON_FORMAT);
        std::vector<std::string> keys;
        for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"format", "program", "databases", "system", "cpu", "bios", "smbios",
                                                  "pci", "pnp", "legacy", "mca"}));
        EXPECT_EQ(d["databases"]["PCI.DAT"], false);
        std::string p1 = q.page(1);
        EXPECT_EQ(values(p1, "BIOS-Hersteller")[0], d["bios"]["vendor"]);
        EXPECT_EQ(values(p1, "Hersteller")[0], d["smbios"]["system_manufacturer"]);
        EXPECT_EQ(values(p1, "Typ")[0], d["smbios"]["chassis_type_name"]);
        EXPECT_EQ(values(p1, "Strukturen")[0], std::to_string(d["smbios"]["structure_count"].get<int>()));
        EXPECT_EQ(values(q.page(2), "Prozessor")[0], d["cpu"]["name"]);
        std::string p4 = q.page(4);
        const Json& devs = d["pci"]["devices"];
        ASSERT_EQ(devs.size(), d["pci"]["device_count"].get<size_t>());
        std::vector<std::string> names = values(p4, "  Ger\xC3\xA4t"), vendors = values(p4, "  Hersteller");
        ASSERT_EQ(names.size(), devs.size());
        for (size_t i = 0; i < devs.size(); i++) {
            EXPECT_EQ(names[i], devs[i]["device_name"]) << i;
            EXPECT_EQ(vendors[i], devs[i]["vendor_name"]) << i;
            char id[16];
            std::snprintf(id, sizeof id, "%04X:%04X", devs[i]["vendor_id"].get<int>(), devs[i]["device_id"].get<int>());
            EXPECT_NE(p4.find(id), std::string::npos) << id;
        }
        EXPECT_EQ(d["pnp"]["pnp_present"], true);
        EXPECT_EQ(d["pnp"]["node_api_ok"], false);
        EXPECT_EQ(d["pnp"]["node_api_status"], 0x82);
        EXPECT_TRUE(d["pnp"]["nodes"].empty());
        EXPECT_EQ(d["mca"]["mca_present"], false);
        EXPECT_TRUE(d["mca"]["slots"].empty());
    }
    {
        Machine p("pnp-isa-1990s");
        const Json& nodes = p.doc["pnp"]["nodes"];
        std::string p5 = p.page(5);
        ASSERT_EQ(values(p5, "Erfasste Knoten")[0], std::to_string(nodes.size()));
        std::vector<std::string> ids = values(p5, "  PnP ID"), devices = values(p5, "  Ger\xC3\xA4t"),
                                 types = values(p5, "  Typ");
        ASSERT_EQ(ids.size(), nodes.size());
        for (size_t i = 0; i < nodes.size(); i++) {
            EXPECT_EQ(ids[i], nodes[i]["pnp_id"]) << i;
            EXPECT_EQ(devices[i], nodes[i]["device_name"]) << i;
            EXPECT_EQ(types[i], nodes[i]["type_name"]) << i;
        }
        // The serial port: I/O 03F8h-03FFh and IRQ 4.
        const Json& com = nodes[3];
        EXPECT_EQ(com["pnp_id"], "PNP0501");
        EXPECT_EQ(com["io"][0]["port_base"], 0x3F8);
        EXPECT_EQ(com["io"][0]["port_count"], 8);
        EXPECT_EQ(com["irq_masks"], Json::array({0x10}));
    }
    {
        Machine m("mca-ps2-model80");
        const Json& slots = m.doc["mca"]["slots"];
        std::vector<std::string> adapters = values(m.page(7), "  Adapter");
        size_t named = 0;
        for (const Json& s : slots) {
            if (s["adapter_present"] == true) {
                EXPECT_EQ(adapters.at(named++), s["adapter_name"]);
            }
        }
        EXPECT_EQ(named, adapters.size());
        EXPECT_EQ(m.doc["cpu"]["has_cpuid"], false);
    }
}

// Texts are code page 850 on the program's side: umlauts and box characters
// arrive as their Unicode characters, control bytes as JSON escapes.
TEST(Json, TextsAreUnicodeAndAlwaysValid) {
    TempCwd cwd;
    cwd.write("PCI.DAT", "V:8086 \x8E\x99\x9A\xE1 \xC4\xC4 Ger\x84t\x1b[2J\x07\x7f\n");
    Machine q("qemu-i440fx");
    EXPECT_EQ(q.doc["databases"]["PCI.DAT"], true);
    std::string vendor;
    for (const Json& d : q.doc["pci"]["devices"])
        if (d["vendor_id"] == 0x8086) vendor = d["vendor_name"];
    EXPECT_EQ(vendor, "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F \xE2\x94\x80\xE2\x94\x80 Ger\xC3\xA4t\x1b[2J\x07\x7f");
    std::string text = cli::json_document(program_start());
    EXPECT_EQ(text.find('\x1b'), std::string::npos);  // escaped in the document
    EXPECT_EQ(text.find('\x7f'), std::string::npos);  // DEL as well
    EXPECT_NE(text.find("\\u001b[2J\\u0007\\u007f"), std::string::npos);
}

// Every bundled profile and this machine give one document with every
// section, through the command line as a script would run it.
TEST(Json, EveryBundledProfileAndThisMachine) {
    TempCwd cwd;
    std::vector<std::string> machines{""};
    for (const auto& e : std::filesystem::directory_iterator(ORVSCAN_SOURCE_DIR "/profiles"))
        machines.push_back(" --machine " + e.path().string());
    for (const std::string& machine : machines) {
        testing_support::ProgramRun r = testing_support::run_program("--json" + machine);
        EXPECT_EQ(r.status, 0) << machine << ": " << r.err;
        EXPECT_EQ(r.err, "") << machine;
        ASSERT_TRUE(Json::accept(r.out)) << machine;
        Json d = Json::parse(r.out);
        // host mode names each record's source; a profile has none
        EXPECT_EQ(d.contains("host_sources"), machine.empty()) << machine;
        for (const char* section : {"system", "cpu", "bios", "smbios", "pci", "pnp", "legacy", "mca"}) {
            EXPECT_TRUE(d.contains(section) && d[section].is_object()) << machine << ": " << section;
            if (machine.empty()) {
                EXPECT_TRUE(d["host_sources"][section].is_string()) << section;
            }
        }
    }
}

TEST(Json, CommandLineFileRules) {
    TempCwd dir;
    testing_support::RunOptions how;
    how.dir = dir.dir;
    auto json = [&](const std::string& args) {
        return testing_support::run_program("--machine " ORVSCAN_SOURCE_DIR "/profiles/dosbox --json " + args, how);
    };
    std::string out = json("").out;
    EXPECT_TRUE(Json::accept(out));
    EXPECT_EQ(json("-").out, out);
    EXPECT_EQ(json("J.JSON").status, 0);
    EXPECT_EQ(testing_support::read_file(dir.dir + "/J.JSON"), out);
    dir.write("J.JSON", "old");
    testing_support::ProgramRun refused = json("J.JSON");
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(testing_support::read_file(dir.dir + "/J.JSON"), "old");
    json("J.JSON --force");
    EXPECT_EQ(testing_support::read_file(dir.dir + "/J.JSON"), out);
}
