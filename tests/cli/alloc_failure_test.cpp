// Allocation failures injected one at a time into the program (a preloaded
// library fails the Nth allocation): --report (to standard output and over a
// file), --json, --capture, host mode and the full screen's set-up and end
// either succeed unchanged or end with one message and status 1, leaving
// what was there as it was: never a crash, an abort, or status 0 on a cut
// result. A sample of the points runs by default; ORVSCAN_ALLOC_SWEEP=all
// tries every one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/harness.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVSCAN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVSCAN_ASAN 1
#endif

// The sanitizer's allocator cannot be replaced by a preloaded one: the plain
// build runs the sweep, the sanitizer build leaves it out rather than skip it.
#ifndef ORVSCAN_ASAN

namespace {

using testing_support::read_file;
using testing_support::TempDir;

const std::string DOSBOX = std::string(ORVSCAN_SOURCE_DIR) + "/profiles/dosbox";
// A report of about 40 KB: the memory stream behind it grows many times.
const std::string LARGE = std::string(ORVSCAN_SOURCE_DIR) + "/profiles/pnp-isa-1990s";

struct Run {
    int status = -1;  // exit status; -1 when the program ended by a signal or hung
    int signal = 0;
    std::string out, err;
};

// The program with `args`, the Nth allocation failing (0: none). With a
// terminal, it runs on a pseudo-terminal of 80x25 and is sent "0" (end)
// once the menu shows.
Run run(const std::vector<std::string>& args, unsigned long fail_at, bool terminal, const std::string& count_file = "") {
    TempDir dir;
    const std::string out = dir.dir + "/out", err = dir.dir + "/err";
    int master = -1, slave = -1;
    if (terminal) {
        struct winsize ws {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (terminal) ioctl(slave, TIOCSCTTY, 0);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (terminal) close(master);
        setenv("LD_PRELOAD", ORVSCAN_FAIL_ALLOC_LIB, 1);
        setenv("ORVSCAN_FAIL_ALLOC", std::to_string(fail_at).c_str(), 1);
        if (!count_file.empty()) setenv("ORVSCAN_ALLOC_COUNT", count_file.c_str(), 1);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        std::vector<char*> argv{(char*)ORVSCAN_BINARY};
        for (const std::string& a : args) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(ORVSCAN_BINARY, argv.data());
        _exit(127);
    }
    Run r;
    int status = 0;
    if (terminal) {
        close(slave);
        std::string shown;
        bool sent = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;  // the program closed the terminal
                shown.append(buf, (size_t)n);
            }
            if (!sent && shown.find("HAUPTMEN") != std::string::npos) {
                sent = write(master, "0", 1) == 1;
            }
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                break;
            }
        }
        close(master);
    }
    if (pid > 0) waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// The points to try: all of the first ones (start-up, the option parser),
// then an even spread over the rest.
std::vector<unsigned long> points(unsigned long total, unsigned long samples = 50) {
    std::vector<unsigned long> v;
    bool all = std::getenv("ORVSCAN_ALLOC_SWEEP") && std::string(std::getenv("ORVSCAN_ALLOC_SWEEP")) == "all";
    unsigned long head = all ? total : std::min(total, 30ul);
    for (unsigned long n = 1; n <= head; n++) v.push_back(n);
    if (!all && total > head) {
        unsigned long step = std::max(1ul, (total - head) / samples);
        for (unsigned long n = head + step; n <= total; n += step) v.push_back(n);
    }
    return v;
}

// A sweep whose result is judged by `state`: a run that ends with status 0
// leaves the clean run's state, a failed one the state `prepare` left.
void sweep_state(const std::vector<std::string>& args, const std::function<void()>& prepare,
                 const std::function<std::string(const Run&)>& state, unsigned long samples = 50) {
    TempDir dir;
    prepare();
    const std::string untouched = state(Run{});
    Run clean = run(args, 0, false, dir.dir + "/count");
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string whole = state(clean);
    unsigned long total = std::strtoul(read_file(dir.dir + "/count").c_str(), nullptr, 10);
    ASSERT_GT(total, 0u);
    for (unsigned long n : points(total, samples)) {
        prepare();
        Run r = run(args, n, false);
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        EXPECT_EQ(r.signal, 0) << r.err;
        if (r.status == 0) {
            // Nothing failed that mattered: the whole result, unchanged.
            EXPECT_EQ(state(r), whole);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("orvscan: ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_EQ(state(r), untouched);
        }
    }
}

void sweep(const std::vector<std::string>& args, bool terminal, unsigned long samples = 50) {
    if (!terminal) {
        // The result unchanged, but for the time of the run a JSON document names.
        const std::regex time("\"time\": \"[^\"]*\"");
        sweep_state(args, [] {}, [&](const Run& r) { return std::regex_replace(r.out, time, "\"time\""); }, samples);
        return;
    }
    TempDir dir;
    Run clean = run(args, 0, terminal, dir.dir + "/count");
    ASSERT_EQ(clean.status, 0) << clean.err;
    unsigned long total = std::strtoul(read_file(dir.dir + "/count").c_str(), nullptr, 10);
    ASSERT_GT(total, 0u);
    for (unsigned long n : points(total)) {
        Run r = run(args, n, terminal);
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        EXPECT_EQ(r.signal, 0) << r.err;
        if (r.status != 0) {
            EXPECT_EQ(r.status, 1);
            // ncurses's terminfo reader words its own failure and ends the
            // run itself ('"?", line 0, col 0: Out of memory'), status 1.
            if (r.err.find("Out of memory") == std::string::npos) {
                EXPECT_EQ(r.err.rfind("orvscan: ", 0), 0u) << r.err;
            }
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
}

// Every entry below dir with its bytes, in name order; machine.toml without
// its description, which carries the time of the capture.
std::string tree_state(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    std::string s;
    for (const std::string& name : names) {
        s += name + "\n";
        if (std::filesystem::is_directory(dir + "/" + name)) continue;
        std::string bytes = read_file(dir + "/" + name);
        size_t d = bytes.find("\ndescription = ");
        if (name.size() >= 12 && name.compare(name.size() - 12, 12, "machine.toml") == 0 && d != std::string::npos)
            bytes.erase(d, bytes.find('\n', d + 1) - d);
        s += bytes;
    }
    return s;
}

// A Linux tree with ISA PnP nodes, a memory map, serial ports and firmware
// names: each is read from a directory listing.
void host_tree(const std::string& root) {
    auto file = [&](const std::string& abs, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(root + abs).parent_path());
        std::ofstream(root + abs, std::ios::binary) << content;
    };
    const char* nodes[][3] = {
        {"00:01", "PNP0c02\n", "io 0x80-0x80\nio 0x4d0-0x4d1\n"},
        {"00:02", "PNP0501\n", "io 0x3f8-0x3ff\nirq 4\n"},
        {"00:03", "PNP0400\n", "io 0x378-0x37f\nirq 7\ndma 3\n"},
        {"00:04", "PNP0303\n", "io 0x60-0x60\nio 0x64-0x64\nirq 1\n"},
        {"00:05", "PNP0b00\n", "io 0x70-0x71\nirq 8\n"},
        {"00:06", "PNP0c01\n", "mem 0x0-0x9ffff\nmem 0x100000-0x7ffffff\n"},
    };
    for (const auto& n : nodes) {
        file(std::string("/sys/bus/pnp/devices/") + n[0] + "/id", n[1]);
        file(std::string("/sys/bus/pnp/devices/") + n[0] + "/resources", n[2]);
    }
    const char* ranges[][3] = {{"0x0", "0x9fbff", "System RAM"}, {"0x9fc00", "0x9ffff", "Reserved"},
                               {"0x100000", "0x7ffffff", "System RAM"}};
    for (int i = 0; i < 3; i++) {
        std::string d = "/sys/firmware/memmap/" + std::to_string(i);
        file(d + "/start", std::string(ranges[i][0]) + "\n");
        file(d + "/end", std::string(ranges[i][1]) + "\n");
        file(d + "/type", std::string(ranges[i][2]) + "\n");
    }
    file("/sys/class/tty/ttyS0/type", "4\n");
    file("/sys/class/tty/ttyS0/port", "0x3F8\n");
    file("/sys/class/dmi/id/bios_vendor", "Orvendal Test BIOS\n");
    file("/sys/class/dmi/id/bios_version", "1.0\n");
    file("/sys/class/dmi/id/bios_date", "05/17/1996\n");
}

}  // namespace

TEST(AllocationFailure, ReportToStandardOutput) {
    sweep({"--machine", DOSBOX, "--report", "-"}, false);
}

TEST(AllocationFailure, Json) {
    sweep({"--machine", DOSBOX, "--json"}, false);
}

// The memory stream behind a large report grows at many points: none of its
// failures may drop a piece of the report, to standard output or over a file
// that --force replaces (which stays as it was).
TEST(AllocationFailure, LargeReport) {
    sweep({"--machine", LARGE, "--report", "-"}, false, 150);
    TempDir dir;
    const std::string file = dir.dir + "/REPORT.TXT";
    sweep_state({"--machine", LARGE, "--report", file, "--force"},
                [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << "old report\n"; },
                [&](const auto&) { return tree_state(dir.dir); }, 150);
}

// A capture is whole or not there: no cut machine.toml, no folder left over.
TEST(AllocationFailure, Capture) {
    TempDir dir;
    sweep_state({"--machine", LARGE, "--capture", dir.dir + "/CAP"},
                [&] { std::filesystem::remove_all(dir.dir + "/CAP"); },
                [&](const auto&) { return tree_state(dir.dir); }, 150);
}

// Host mode: a listing that fails for want of memory is no empty directory.
TEST(AllocationFailure, HostMode) {
    TempDir tree;
    host_tree(tree.dir);
    // The timer ticks are the live count of this host's clock: the one line that differs between runs.
    auto without_ticks = [](const auto& r) {
        std::string s = r.out;
        size_t at = s.find("BIOS-Timer-Ticks");
        if (at != std::string::npos) s.erase(at, s.find('\n', at) - at);
        return s;
    };
    sweep_state({"--host-root", tree.dir, "--report", "-", "--encoding", "utf8"}, [] {}, without_ticks, 150);
}

TEST(AllocationFailure, FullScreenSetUpAndEnd) {
    sweep({"--machine", DOSBOX}, true);
}

#endif  // ORVSCAN_ASAN
