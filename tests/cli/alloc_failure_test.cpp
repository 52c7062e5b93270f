// Allocation failures injected one at a time into the program (a preloaded
// library fails the Nth allocation): --report -, --json and the full screen's
// set-up and end either succeed unchanged or end with one message and status
// 1, never with a crash, an abort, or status 0 on a cut result. A sample of
// the points runs by default; ORVSCAN_ALLOC_SWEEP=all tries every one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
std::vector<unsigned long> points(unsigned long total) {
    std::vector<unsigned long> v;
    bool all = std::getenv("ORVSCAN_ALLOC_SWEEP") && std::string(std::getenv("ORVSCAN_ALLOC_SWEEP")) == "all";
    unsigned long head = all ? total : std::min(total, 30ul);
    for (unsigned long n = 1; n <= head; n++) v.push_back(n);
    if (!all && total > head) {
        unsigned long step = std::max(1ul, (total - head) / 50);
        for (unsigned long n = head + step; n <= total; n += step) v.push_back(n);
    }
    return v;
}

void sweep(const std::vector<std::string>& args, bool terminal) {
    TempDir dir;
    Run clean = run(args, 0, terminal, dir.dir + "/count");
    ASSERT_EQ(clean.status, 0) << clean.err;
    unsigned long total = std::strtoul(read_file(dir.dir + "/count").c_str(), nullptr, 10);
    ASSERT_GT(total, 0u);
    for (unsigned long n : points(total)) {
        Run r = run(args, n, terminal);
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        EXPECT_EQ(r.signal, 0) << r.err;
        if (r.status == 0 && !terminal) {
            // Nothing failed that mattered: the whole result, unchanged
            // (but for the time of the run a JSON document names).
            const std::regex time("\"time\": \"[^\"]*\"");
            EXPECT_EQ(std::regex_replace(r.out, time, "\"time\""), std::regex_replace(clean.out, time, "\"time\""));
            EXPECT_EQ(r.err, "");
        } else if (r.status != 0) {
            EXPECT_EQ(r.status, 1);
            // ncurses's terminfo reader words its own failure and ends the
            // run itself ('"?", line 0, col 0: Out of memory'), status 1.
            if (r.err.find("Out of memory") == std::string::npos || !terminal) {
                EXPECT_EQ(r.err.rfind("orvscan: ", 0), 0u) << r.err;
            }
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            if (!terminal) {
                EXPECT_EQ(r.out, "");
            }
        }
    }
}

}  // namespace

TEST(AllocationFailure, ReportToStandardOutput) {
    sweep({"--machine", DOSBOX, "--report", "-"}, false);
}

TEST(AllocationFailure, Json) {
    sweep({"--machine", DOSBOX, "--json"}, false);
}

TEST(AllocationFailure, FullScreenSetUpAndEnd) {
    sweep({"--machine", DOSBOX}, true);
}

#endif  // ORVSCAN_ASAN
