#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "emu/machine.h"
#include "emu/services.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

namespace {

// Every file of the bundled profile, and no other, with the same bytes.
void expect_same_profile(const std::filesystem::path& bundled, const std::filesystem::path& fresh) {
    namespace fs = std::filesystem;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(bundled)) {
        files++;
        const fs::path other = fresh / e.path().filename();
        ASSERT_TRUE(fs::exists(other)) << other;
        EXPECT_TRUE(testing_support::read_file(e.path()) == testing_support::read_file(other))
            << bundled.filename() << "/" << e.path().filename() << " differs";
    }
    EXPECT_EQ(files, (size_t)std::distance(fs::directory_iterator(fresh), fs::directory_iterator{})) << fresh;
}

}  // namespace

// The bundled profiles are the converter's output for the captures, unchanged.
TEST(ProfileConvert, BundledProfilesRegenerateByteForByte) {
    namespace fs = std::filesystem;
    const fs::path fixtures = ORVSCAN_SOURCE_DIR "/tests/fixtures/captures";
    ASSERT_EQ(std::system("python3 -c '' >/dev/null 2>&1"), 0) << "python3 is missing";

    char tmpl[] = "/tmp/orvscan-convert-XXXXXX";
    const fs::path out = mkdtemp(tmpl);
    for (const char* name : {"qemu-i440fx", "dosbox"}) {
        SCOPED_TRACE(name);
        const fs::path bundled = fs::path(ORVSCAN_SOURCE_DIR "/profiles") / name;
        const fs::path capture = out / "captures" / name;  // the folder name goes into the description
        fs::create_directories(capture);
        fs::copy(fixtures / name, capture, fs::copy_options::recursive);
        const fs::path fresh = out / "profiles" / name;
        std::string cmd = std::string("python3 '" ORVSCAN_SOURCE_DIR "/tools/fixture2profile.py' '") +
                          capture.string() + "' '" + fresh.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        expect_same_profile(bundled, fresh);
    }
    std::error_code ec;
    fs::remove_all(out, ec);
}

// The hand-made profiles are their generators' output, unchanged: an edit by
// hand or a generator that drifted shows here.
TEST(ProfileConvert, GeneratorsWriteTheBundledProfiles) {
    namespace fs = std::filesystem;
    testing_support::TempDir out;
    for (const char* generator : {"gen_bios_profiles.py", "gen_cpu_profiles.py", "gen_pci_profiles.py",
                                  "gen_pnp_profiles.py"}) {
        std::string cmd = std::string("python3 '" ORVSCAN_SOURCE_DIR "/tools/") + generator + "' '" + out.dir +
                          "' >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    const fs::path bundled = ORVSCAN_SOURCE_DIR "/profiles";
    for (const auto& e : fs::directory_iterator(bundled)) {
        const std::string name = e.path().filename().string();
        if (name == "qemu-i440fx" || name == "dosbox") continue;  // recorded, not generated
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::is_directory(fs::path(out.dir) / name)) << "no generator writes it";
        expect_same_profile(e.path(), fs::path(out.dir) / name);
    }
    for (const auto& e : fs::directory_iterator(out.dir))
        EXPECT_TRUE(fs::is_directory(bundled / e.path().filename())) << e.path().filename() << " is not bundled";
}

// Recorded PnP function 01h calls: the firmware's answers for handles that
// returned no node become the [pnp] table; a returned node, whose bytes a
// capture does not hold, stops the conversion with the handle named.
TEST(ProfileConvert, PnpFunction01Calls) {
    namespace fs = std::filesystem;
    struct Case {
        const char* calls;
        const char* expected;  // in machine.toml, or in the message
        bool converts;
    };
    const Case cases[] = {
        {R"({"handle_in": "0x00", "handle_next": "0x00", "AX": "0x0082", "bytes": 0},
            {"handle_in": "0x01", "handle_next": "0x01", "AX": "0x0082", "bytes": 0})",
         "unknown_handle = 0x0082\n", true},
        {R"({"handle_in": "0x00", "handle_next": "0x00", "AX": "0x0082", "bytes": 0},
            {"handle_in": "0x03", "handle_next": "0x03", "AX": "0x0083", "bytes": 0})",
         "nodes = [\n  { handle = 0x00, next = 0x00, status = 0x0082 },\n"
         "  { handle = 0x03, next = 0x03, status = 0x0083 },\n]\n",
         true},
        {R"({"handle_in": "0x00", "handle_next": "0x01", "AX": "0x0000", "bytes": 45})", "handle 00h", false},
    };
    const fs::path fixture = ORVSCAN_SOURCE_DIR "/tests/fixtures/captures/qemu-i440fx";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        testing_support::TempDir t;
        const fs::path capture = fs::path(t.dir) / "capture", out = fs::path(t.dir) / "profile";
        fs::create_directories(capture);
        fs::copy(fixture, capture, fs::copy_options::recursive);
        // Function 00h answered 0000h with no nodes, and the probe asked for nodes anyway.
        std::string answers = testing_support::read_file(capture / "answers.json");
        for (auto [from, to] : {std::pair<std::string, std::string>{"\"fn00_AX\": \"0x0082\"", "\"fn00_AX\": \"0x0000\""},
                                {"\"fn01_calls\": []", std::string("\"fn01_calls\": [") + c.calls + "]"}}) {
            size_t at = answers.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            answers.replace(at, from.size(), to);
        }
        std::ofstream(capture / "answers.json", std::ios::binary) << answers;
        std::string cmd = std::string("python3 '" ORVSCAN_SOURCE_DIR "/tools/fixture2profile.py' '") + capture.string() +
                          "' '" + out.string() + "' 2>&1; echo rc=$?";
        std::string result = testing_support::command_output(cmd);
        if (!c.converts) {
            EXPECT_NE(result.find(c.expected), std::string::npos) << result;
            EXPECT_NE(result.find("rc=1"), std::string::npos) << result;
            continue;
        }
        ASSERT_NE(result.find("rc=0"), std::string::npos) << result;
        const std::string toml = testing_support::read_file(out / "machine.toml");
        EXPECT_NE(toml.find("fn00 = { status = 0x0000, count = 0, size = 0 }\n"), std::string::npos) << toml;
        EXPECT_NE(toml.find(c.expected), std::string::npos) << toml;

        // The emulated PnP BIOS answers the recorded code for handle 00h.
        emu::Machine m;
        ASSERT_NO_THROW(profile::load_profile(out.string(), m));
        uint16_t args[7] = {0x01, 0x0000, 0x7000, 0x0100, 0x7000, 0x0002, 0xF000}, ax = 0;
        m.at(0x70000) = 0x00;  // the handle byte
        ASSERT_TRUE(emu::pnp_bios_call(m, 0xF000, 0xD113, args, 7, &ax));
        EXPECT_EQ(ax, 0x0082);
    }
}
