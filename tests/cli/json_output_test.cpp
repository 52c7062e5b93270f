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

cli::RunInfo run_info(bool host) {
    cli::RunInfo r;
    r.host = host;
    r.hostname = host ? "werkbank" : "";
    r.profile = host ? "" : "/srv/profile";
    r.time = 1797600307;  // 2026-12-18 13:25:07 UTC
    r.kernel_release = "6.1.0-28-amd64";
    return r;
}

struct Machine : AttachedMachine {
    Json doc;
    explicit Machine(const char* profile) {
        profile::load_profile(testing_support::bundled_profile(profile), m);
        const Snapshot& s = program_start();
        doc = Json::parse(cli::json_document(s, run_info(false)));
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
        EXPECT_EQ(keys, (std::vector<std::string>{"format", "program", "run", "databases", "system", "cpu", "bios",
                                                  "smbios", "pci", "pnp", "legacy", "mca"}));
        EXPECT_EQ(d["databases"]["PCI.DAT"]["found"], false);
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
            // Where the page prints its fallback text, the document has null.
            auto or_fallback = [](const Json& v, const char* fallback) { return v.is_null() ? Json(fallback) : v; };
            EXPECT_EQ(names[i], or_fallback(devs[i]["device_name"], "Unbekanntes Ger\xC3\xA4t")) << i;
            EXPECT_EQ(vendors[i], or_fallback(devs[i]["vendor_name"], "Unbekannter Hersteller")) << i;
            // The page writes "00:01.0  8086:7000"; the document "00:01.0", "8086", "7000".
            std::string id = devs[i]["slot"].get<std::string>() + "  " + devs[i]["vendor_id"].get<std::string>() + ":" +
                             devs[i]["device_id"].get<std::string>();
            for (char& c : id) c = (char)std::toupper((unsigned char)c);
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
                // An adapter no table knows: the page's fallback text, null in the document.
                EXPECT_EQ(adapters.at(named++),
                          s["adapter_name"].is_null() ? Json("Unbekannter MCA-Adapter") : s["adapter_name"]);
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
    EXPECT_EQ(q.doc["databases"]["PCI.DAT"]["found"], true);
    std::string vendor;
    for (const Json& d : q.doc["pci"]["devices"])
        if (d["vendor_id"] == "8086") vendor = d["vendor_name"];
    EXPECT_EQ(vendor, "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F \xE2\x94\x80\xE2\x94\x80 Ger\xC3\xA4t\x1b[2J\x07\x7f");
    std::string text = cli::json_document(program_start(), run_info(false));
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
        // The run block tells this machine from a profile.
        const Json& run = d["run"];
        EXPECT_EQ(run["source"], machine.empty() ? "host" : "profile") << machine;
        EXPECT_EQ(run["processor_from_this_machine"], machine.empty()) << machine;
        EXPECT_EQ(run["hostname"].is_string(), machine.empty()) << machine;
        if (!machine.empty()) {
            EXPECT_EQ(" --machine " + run["profile"].get<std::string>(), machine);
        }
        EXPECT_TRUE(std::regex_match(run["time"].get<std::string>(),
                                     std::regex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z")))
            << run["time"];
        EXPECT_EQ(run["version"], "1.1 DE");
        // Every document keeps to the schema kept in the repository.
        const std::string file = cwd.dir + "/doc.json";
        cwd.write("doc.json", r.out);
        EXPECT_EQ(testing_support::command_output(
                      "python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                      "json.load(open(sys.argv[2])))' '" +
                      file + "' " ORVSCAN_SOURCE_DIR "/docs/json.schema.json 2>&1 && echo valid"),
                  "valid\n")
            << machine;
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
    // Two runs differ in their time only.
    auto timeless = [](const std::string& text) {
        Json d = Json::parse(text);
        d["run"].erase("time");
        return d.dump();
    };
    std::string out = json("").out;
    EXPECT_TRUE(Json::accept(out));
    EXPECT_EQ(timeless(json("-").out), timeless(out));
    EXPECT_EQ(json("J.JSON").status, 0);
    EXPECT_EQ(timeless(testing_support::read_file(dir.dir + "/J.JSON")), timeless(out));
    dir.write("J.JSON", "old");
    testing_support::ProgramRun refused = json("J.JSON");
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(testing_support::read_file(dir.dir + "/J.JSON"), "old");
    json("J.JSON --force");
    EXPECT_EQ(timeless(testing_support::read_file(dir.dir + "/J.JSON")), timeless(out));
}

// Format 2 for scripts: ids and the slot as lspci -n writes them, one value
// for a 64-bit BAR, null where the pages print a placeholder.
TEST(Json, FormatTwoForScripts) {
    TempCwd cwd;
    {
        Machine q("qemu-i440fx");
        EXPECT_EQ(q.doc["format"], 2);
        const Json& host_bridge = q.doc["pci"]["devices"][0];  // 00:00.0 8086:1237, Intel's 440FX
        EXPECT_EQ(host_bridge["slot"], "00:00.0");
        EXPECT_EQ(host_bridge["vendor_id"], "8086");
        EXPECT_EQ(host_bridge["device_id"], "1237");
        EXPECT_EQ(host_bridge["class_code"], "06");
        EXPECT_EQ(host_bridge["subclass"], "00");
        EXPECT_EQ(q.doc["run"]["time"], "2026-12-18T13:25:07Z");
        EXPECT_EQ(q.doc["run"]["profile"], "/srv/profile");
        EXPECT_EQ(q.doc["run"]["hostname"], nullptr);
        EXPECT_EQ(q.doc["run"]["kernel_release"], "6.1.0-28-amd64");
    }
    {
        // BAR2 of 00:02.0 is "Speicher 0000000FE0000000h 64-bit" on the page.
        Machine p("pci-64bit-bars");
        const Json* dev = nullptr;
        for (const Json& d : p.doc["pci"]["devices"])
            if (d["slot"] == "00:02.0") dev = &d;
        ASSERT_NE(dev, nullptr);
        const Json& bars = (*dev)["bars"];
        EXPECT_EQ(bars[2], Json::parse(R"({"valid": true, "is_io": false, "is_64bit": true, "prefetchable": true,
                                           "address": 68182605824})"));
        // The upper half's slot is no BAR of its own.
        EXPECT_EQ(bars[3], Json::parse(R"({"valid": false, "is_io": null, "is_64bit": null, "prefetchable": null,
                                           "address": null})"));
    }
    {
        // A machine without SMBIOS, CPU brand or clock: the pages' "Nicht
        // gemeldet" is null, and no name database knows the PnP-less bus.
        Machine d("dosbox");
        EXPECT_EQ(d.doc["cpu"]["brand"], nullptr);
        EXPECT_EQ(d.doc["cpu"]["cpu_mhz"], nullptr);
        EXPECT_EQ(d.doc["smbios"]["cpu_mhz"], nullptr);
        for (const char* key : {"bios_vendor", "system_manufacturer", "board_product", "chassis_version"})
            EXPECT_EQ(d.doc["smbios"][key], nullptr) << key;
        EXPECT_EQ(d.doc["bios"]["db_text"], nullptr);
        EXPECT_EQ(d.doc["bios"]["vendor"], "IBM");
    }
    {
        // An id no table knows (DEAD:BEEF in place of the host bridge): the
        // page says "Unbekanntes Gerät", the document null.
        const std::string dir = cwd.dir + "/unknown";
        std::filesystem::copy(testing_support::bundled_profile("qemu-i440fx"), dir);
        std::string pci = testing_support::read_file(dir + "/pci.txt");
        for (auto [from, to] : {std::pair<std::string, std::string>{"8086:1237", "dead:beef"},
                                {"00: 86 80 37 12", "00: ad de ef be"}})
            pci.replace(pci.find(from), from.size(), to);
        cwd.write("unknown/pci.txt", pci);
        AttachedMachine u;
        profile::load_profile(dir, u.m);
        const Json doc = Json::parse(cli::json_document(program_start(), run_info(false)));
        const Json& d = doc["pci"]["devices"][0];
        EXPECT_EQ(d["slot"], "00:00.0");
        EXPECT_EQ(d["vendor_id"], "dead");
        EXPECT_EQ(d["device_id"], "beef");
        for (const char* key : {"vendor_name", "device_name", "device_type", "description"})
            EXPECT_EQ(d[key], nullptr) << key;
        EXPECT_TRUE(d["class_name"].is_string());
    }
}
