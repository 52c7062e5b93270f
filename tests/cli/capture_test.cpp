// `--capture`: a recorded profile reproduces the machine it was taken from,
// report for report; an OUT that is in the way is refused untouched.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include "app/program.h"
#include "cli/capture.h"
#include "report/report.h"
#include "sources/host/host.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::read_file;
using testing_support::report_text;
using testing_support::TempCwd;
using testing_support::TempDir;

namespace {

std::string report_of(emu::Machine& m) {
    emu::attach(&m);
    const Snapshot& s = program_start();
    std::string r = report_text([&](FILE* f) { write_report_contents(f, s); });
    emu::attach(nullptr);
    return r;
}

std::string report_of_profile(const std::string& dir) {
    emu::Machine m;
    profile::load_profile(dir, m);
    return report_of(m);
}

}  // namespace

TEST(Capture, EveryBundledProfileRoundTrips) {
    TempCwd cwd;  // no database files
    TempDir out;
    for (const auto& e : std::filesystem::directory_iterator(ORVSCAN_SOURCE_DIR "/profiles")) {
        std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        std::string original = report_of_profile(e.path().string());
        emu::Machine m;
        profile::load_profile(e.path().string(), m);
        std::string error;
        std::string dir = out.dir + "/" + name;
        ASSERT_TRUE(cli::capture_machine(m, dir, "the profile " + name, error)) << error;
        EXPECT_EQ(report_of_profile(dir), original);
        // only files the profile names, nothing left beside it
        for (const auto& f : std::filesystem::directory_iterator(dir)) {
            std::string fn = f.path().filename().string();
            EXPECT_TRUE(fn == "machine.toml" || fn == "mem.bin" || fn == "pci.txt") << fn;
        }
    }
    for (const auto& f : std::filesystem::directory_iterator(out.dir))
        EXPECT_EQ(f.path().filename().string().rfind(".orvscan", 0), std::string::npos);
}

// This machine, captured and loaded back: the same report but for the
// timer ticks of the data area, which count on between the two runs.
TEST(Capture, ThisMachineRoundTrips) {
    TempCwd cwd;
    emu::Machine live;
    host::fill_from_host(live);
    std::string error;
    ASSERT_TRUE(cli::capture_machine(live, cwd.dir + "/host", "this machine", error)) << error;
    emu::Machine again;
    host::fill_from_host(again);
    const std::regex ticks("BIOS-Timer-Ticks  : [0-9]+\n");
    std::string now = std::regex_replace(report_of(again), ticks, "BIOS-Timer-Ticks  : *\n");
    std::string recorded = std::regex_replace(report_of_profile(cwd.dir + "/host"), ticks, "BIOS-Timer-Ticks  : *\n");
    EXPECT_EQ(recorded, now);
    std::string toml = read_file(cwd.dir + "/host/machine.toml");
    EXPECT_NE(toml.find("description = 'Captured by orvscan 1.1 DE from this machine on "), std::string::npos) << toml;
}

TEST(Capture, OutMustBeNewOrEmpty) {
    TempCwd cwd;
    emu::Machine m;
    profile::load_profile(testing_support::bundled_profile("dosbox"), m);
    std::filesystem::create_directory(cwd.dir + "/full");
    cwd.write("full/keep.txt", "keep");
    cwd.write("afile", "file");
    std::string error;
    EXPECT_FALSE(cli::capture_machine(m, cwd.dir + "/full", "x", error));
    EXPECT_NE(error.find("not an empty directory"), std::string::npos) << error;
    EXPECT_EQ(read_file(cwd.dir + "/full/keep.txt"), "keep");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cwd.dir + "/full"), {}), 1);
    EXPECT_FALSE(cli::capture_machine(m, cwd.dir + "/afile", "x", error));
    EXPECT_EQ(read_file(cwd.dir + "/afile"), "file");
    EXPECT_FALSE(cli::capture_machine(m, cwd.dir + "/no/such/dir", "x", error));

    std::filesystem::create_directory(cwd.dir + "/empty");
    EXPECT_TRUE(cli::capture_machine(m, cwd.dir + "/empty", "x", error)) << error;
    EXPECT_TRUE(std::filesystem::exists(cwd.dir + "/empty/machine.toml"));
}

// A place the user cannot write: one message, status 1, nothing left behind.
// Root writes anywhere, so the run is an ordinary user's then.
TEST(Capture, ReadOnlyPlaceFailsCleanly) {
    TempCwd cwd;
    std::filesystem::create_directory(cwd.dir + "/ro");
    chmod((cwd.dir + "/ro").c_str(), 0555);
    chmod(cwd.dir.c_str(), 0755);
    testing_support::RunOptions how;
    how.as_nobody = true;
    testing_support::ProgramRun r = testing_support::run_program(
        "--machine " ORVSCAN_SOURCE_DIR "/profiles/dosbox --capture " + cwd.dir + "/ro/out", how);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("orvscan: ", 0), 0u) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(cwd.dir + "/ro"));
    chmod((cwd.dir + "/ro").c_str(), 0755);
}

// A write that fails inside the capture (a file-size limit, like a full
// disk) names OUT, not the temporary folder that is already removed.
TEST(Capture, FailedWriteNamesOut) {
    TempCwd cwd;
    emu::Machine m;
    profile::load_profile(testing_support::bundled_profile("qemu-i440fx"), m);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool ok = cli::capture_machine(m, cwd.dir + "/out", "x", error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.rfind(cwd.dir + "/out/", 0), 0u) << error;
    EXPECT_EQ(error.find(".orvscan-capture"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(cwd.dir)) << error;
}

// A source whose name holds a line feed or an escape byte still gives a
// profile that loads: its `description` key on one line, control bytes escaped.
TEST(Capture, SourceNameWithControlCharactersStillLoads) {
    TempCwd cwd;
    emu::Machine m;
    profile::load_profile(testing_support::bundled_profile("dosbox"), m);
    std::string error;
    ASSERT_TRUE(cli::capture_machine(m, cwd.dir + "/out", "the profile a\nb\x1b[2J", error)) << error;
    EXPECT_EQ(testing_support::profile_load_error(cwd.dir + "/out"), "(loaded)");
    std::string toml = read_file(cwd.dir + "/out/machine.toml");
    EXPECT_NE(toml.find("from the profile a\\x0Ab\\x1B[2J on "), std::string::npos) << toml;
}
