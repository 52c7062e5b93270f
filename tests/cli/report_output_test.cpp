// `orvscan --report FILE` run as a separate process: the same bytes as menu
// entry 9 in both code pages, the encodings, the --force rule, and every failure with one
// message and status 1, leaving existing files as they were.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/output_file.h"
#include "report/report.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::read_file;
using testing_support::TempCwd;

namespace {

using Result = testing_support::ProgramRun;

const std::string DOSBOX = std::string(ORVSCAN_SOURCE_DIR) + "/profiles/dosbox";

// Runs orvscan in dir with the arguments and a shell redirection of its
// standard output ("" for a file of the test's own).
Result run(const TempCwd& dir, const std::string& args, const std::string& redirect = "") {
    testing_support::RunOptions how;
    how.dir = dir.dir;
    how.redirect = redirect;
    return testing_support::run_program(args, how);
}

std::string iconv_all(const char* from, const char* to, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    std::string out(in.size() * 4 + 16, '\0');
    char* ip = const_cast<char*>(in.data());
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (rc == (size_t)-1) return "(iconv failed)";
    out.resize(out.size() - ol);
    return out;
}

// The BIOS timer ticks move between two runs on this machine.
std::string without_ticks(std::string report) {
    const std::string label = "BIOS-Timer-Ticks  : ";
    size_t at = report.find(label);
    if (at != std::string::npos) {
        at += label.size();
        report.erase(at, report.find('\r', at) - at);
    }
    return report;
}

}  // namespace

TEST(ReportOutput, EncodingsAndForce) {
    TempCwd dir;
    Result r = run(dir, "--machine " + DOSBOX + " --report R850.TXT");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::string cp850 = read_file(dir.dir + "/R850.TXT");
    EXPECT_EQ(cp850.substr(0, 62), std::string(60, '=') + "\r\n");
    EXPECT_NE(cp850.find("KLASSISCHE PC-HARDWARE / ANSCHL\x9ASSE\r\n"), std::string::npos);
    EXPECT_EQ(cp850.substr(cp850.size() - 76), "BERICHTSENDE\r\n" + std::string(60, '=') + "\r\n");

    ASSERT_EQ(run(dir, "--machine " + DOSBOX + " --report R1252.TXT --encoding cp1252").status, 0);
    EXPECT_EQ(read_file(dir.dir + "/R1252.TXT"), iconv_all("CP850", "CP1252", cp850));  // no box characters here
    Result u = run(dir, "--machine " + DOSBOX + " --report - --encoding utf8");
    ASSERT_EQ(u.status, 0);
    EXPECT_EQ(u.out, iconv_all("CP850", "UTF-8", cp850));
    Result same = run(dir, "--machine " + DOSBOX + " --report -");
    EXPECT_EQ(same.out, cp850);

    // An existing file is replaced only with --force.
    dir.write("OLD.TXT", "old");
    Result refused = run(dir, "--machine " + DOSBOX + " --report OLD.TXT");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("OLD.TXT"), std::string::npos);
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    EXPECT_EQ(read_file(dir.dir + "/OLD.TXT"), "old");
    EXPECT_EQ(run(dir, "--machine " + DOSBOX + " --report OLD.TXT --force").status, 0);
    EXPECT_EQ(read_file(dir.dir + "/OLD.TXT"), cp850);
    for (const auto& e : std::filesystem::directory_iterator(dir.dir))
        EXPECT_EQ(e.path().filename().string().rfind(".orvscan", 0), std::string::npos) << e.path();
}

// The complete report, header to footer, in both code pages on every bundled
// profile and on this machine.
TEST(ReportOutput, EveryBundledProfileAndThisMachine) {
    TempCwd dir;
    std::vector<std::string> machines{""};
    for (const auto& e : std::filesystem::directory_iterator(ORVSCAN_SOURCE_DIR "/profiles"))
        machines.push_back("--machine " + e.path().string());
    const std::string rule = std::string(60, '=') + "\r\n";
    for (const std::string& machine : machines) {
        Result r = run(dir, machine + " --report -");
        ASSERT_EQ(r.status, 0) << machine << ": " << r.err;
        EXPECT_EQ(r.out.rfind(rule + "ORVENDAL HARDWARE PROBE\r\n", 0), 0u) << machine;
        EXPECT_EQ(r.out.substr(r.out.size() - 76), "BERICHTSENDE\r\n" + rule) << machine;
        std::string converted = r.out;
        for (char& c : converted)
            if ((unsigned char)c >= 0x80) c = (char)CP1252_FROM_CP850[(unsigned char)c - 0x80];
        Result w = run(dir, machine + " --report - --encoding cp1252");
        ASSERT_EQ(w.status, 0) << machine << ": " << w.err;
        EXPECT_EQ(without_ticks(w.out), without_ticks(converted)) << machine;
    }
}

// --report in a process of its own writes the bytes menu entry 9 writes in the
// program, in the DOS and in the Windows code page, on every bundled profile.
TEST(ReportOutput, SameBytesAsMenuEntry9) {
    struct Choice {
        const char* keys;    // entry 9, the default name, then the code page
        const char* option;  // the same choice on the command line
    } choices[] = {
        {"9\r\r", ""},
        {"9\r2", " --encoding cp1252"},
    };
    for (const auto& e : std::filesystem::directory_iterator(ORVSCAN_SOURCE_DIR "/profiles")) {
        const std::string profile = e.path().string();
        for (const Choice& c : choices) {
            TempCwd dir;
            {
                testing_support::AttachedMachine am;
                profile::load_profile(profile, am.m);
                am.con.push_keys(c.keys);
                try {
                    program_main();
                } catch (const frontend::KeysExhausted&) {
                    // the page after the report waits for a key
                }
            }
            const std::string menu = read_file(dir.dir + "/REPORT.TXT");
            ASSERT_FALSE(menu.empty()) << profile << c.option;
            Result r = run(dir, "--machine " + profile + " --report -" + c.option);
            ASSERT_EQ(r.status, 0) << profile << c.option << ": " << r.err;
            EXPECT_EQ(r.out, menu) << profile << c.option;
        }
    }
}

TEST(ReportOutput, FailuresGiveOneMessageAndStatusOne) {
    struct Case {
        const char* what;
        std::string args;
        std::string redirect;
        bool as_user;
    } cases[] = {
        {"missing directory", "--report FEHLT/R.TXT", "", false},
        {"a directory as FILE", "--report SUB", "", false},
        {"a directory as FILE, forced", "--report SUB --force", "", false},
        {"disk full", "--report /dev/full --force", "", false},
        {"standard output full", "--report -", ">/dev/full", false},
        {"standard output closed", "--report -", ">&-", false},
        {"read-only directory", "--report RODIR/R.TXT", "", true},
        {"read-only file", "--report RO.TXT --force", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempCwd dir;
        std::filesystem::create_directory(dir.dir + "/SUB");
        std::filesystem::create_directory(dir.dir + "/RODIR");
        dir.write("RO.TXT", "keep");
        chmod((dir.dir + "/RODIR").c_str(), 0555);
        chmod((dir.dir + "/RO.TXT").c_str(), 0444);
        chmod(dir.dir.c_str(), c.as_user ? 0555 : 0755);  // read-only for the user, except its output files
        testing_support::RunOptions how;
        how.dir = dir.dir;
        how.redirect = c.redirect;
        how.as_nobody = c.as_user;
        Result r = testing_support::run_program("--machine " + DOSBOX + " " + c.args, how);
        const std::string& err = r.err;
        chmod(dir.dir.c_str(), 0755);
        chmod((dir.dir + "/RODIR").c_str(), 0755);
        EXPECT_EQ(r.status, 1) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("orvscan: ", 0), 0u) << err;
        EXPECT_EQ(read_file(dir.dir + "/RO.TXT"), "keep");
        EXPECT_TRUE(std::filesystem::is_directory(dir.dir + "/SUB"));
        EXPECT_TRUE(std::filesystem::is_empty(dir.dir + "/RODIR"));
        EXPECT_FALSE(std::filesystem::exists(dir.dir + "/FEHLT"));
    }
}

// The file modes beside their files: standard output closed, a file-size
// limit, links at the target's name, and code page bytes kept off a terminal.
TEST(ReportOutput, FileModesWhateverSurroundsThem) {
    struct Case {
        const char* what;
        std::string setup;   // shell commands in the directory first
        std::string args;    // after --machine DOSBOX
        int status;
        std::string err;     // the whole of standard error
        std::string check;   // a shell test that must hold afterwards
    } cases[] = {
        {"--report, standard output closed", "", "--report R.TXT >&-", 0, "", "test -s R.TXT"},
        {"--json, standard output closed", "", "--json J.JSON >&-", 0, "", "test -s J.JSON"},
        {"--capture, standard output closed", "", "--capture CAP >&-", 0, "", "test -s CAP/machine.toml"},
        {"a file-size limit", "echo old > R.TXT", "--report R.TXT --force >/dev/null", 1,
         "orvscan: " + std::string("R.TXT") + ": File too large\n", "test \"$(cat R.TXT)\" = old"},
        {"a link to nothing", "ln -s GONE.TXT R.TXT", "--report R.TXT >/dev/null", 1,
         "orvscan: R.TXT: exists; add --force to replace it\n", "test -L R.TXT && ! test -e GONE.TXT"},
        {"a link to nothing, forced", "ln -s GONE.TXT R.TXT", "--report R.TXT --force >/dev/null", 0, "",
         "! test -L R.TXT && test -s R.TXT && ! test -e GONE.TXT"},
        {"--capture to a link to an empty directory", "mkdir EMPTY && ln -s EMPTY CAP", "--capture CAP >/dev/null",
         1, "orvscan: CAP: exists and is not an empty directory\n", "test -L CAP && ! test -e EMPTY/machine.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempCwd dir;
        // 8 blocks of 512 bytes: less than a report.
        std::string limit = std::string(c.what) == "a file-size limit" ? "ulimit -f 8; " : "";
        std::string cmd = "cd '" + dir.dir + "' && " + c.setup + (c.setup.empty() ? "" : " && ") + "(" + limit +
                          "setsid -w " + ORVSCAN_BINARY + " --machine " + DOSBOX + " " + c.args +
                          " </dev/null 2>.err); echo \"status=$?\"; cat .err; rm .err; " + c.check +
                          " && echo holds; ls -A | grep orvscan";
        std::string out = testing_support::command_output(cmd);
        EXPECT_EQ(out, "status=" + std::to_string(c.status) + "\n" + c.err + "holds\n");
    }
}

// The report's code page bytes (and the control bytes firmware texts may
// hold) never go to a terminal raw: --report to one is refused unless it is
// UTF-8, whatever name the terminal is reached by. To a pipe the bytes stay
// exact.
TEST(ReportOutput, CodePageBytesAreNotWrittenToATerminal) {
    struct Case {
        std::string target;  // "TTY": the terminal's own device name
        const char* encoding;
        std::string shown_as;  // how the refusal names it
    } cases[] = {
        {"-", "", "standard output"},
        {"-", " --encoding cp1252", "standard output"},
        {"-", " --encoding utf8", ""},
        {"/dev/stdout --force", "", "/dev/stdout"},
        {"/dev/tty --force", " --encoding cp1252", "/dev/tty"},
        {"/proc/self/fd/1 --force", "", "/proc/self/fd/1"},
        {"TTY --force", "", "TTY"},
        {"/dev/tty --force", " --encoding utf8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + c.encoding);
        int master = -1, slave = -1;
        char name[256] = "";
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        auto named = [&](std::string s) {
            for (size_t at; (at = s.find("TTY")) != std::string::npos;) s.replace(at, 3, name);
            return s;
        };
        TempCwd dir;
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);  // /dev/tty is this terminal
            dup2(slave, 1);
            int err = open((dir.dir + "/.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            std::string args = std::string("--machine ") + DOSBOX + " --report " + named(c.target) + c.encoding;
            execl("/bin/sh", "sh", "-c", (std::string(ORVSCAN_BINARY) + " " + args + " </dev/null").c_str(),
                  (char*)nullptr);
            _exit(127);
        }
        close(slave);
        std::string shown;
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, (size_t)n);
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        bool utf8 = c.shown_as.empty();
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, utf8 ? 0 : 1);
        EXPECT_EQ(read_file(dir.dir + "/.err"),
                  utf8 ? "" : "orvscan: " + named(c.shown_as) + " is a terminal: write the report with --encoding utf8, "
                                                            "or to a file\n");
        if (utf8) EXPECT_NE(shown.find("BERICHTSENDE"), std::string::npos);
        else EXPECT_EQ(shown, "");
    }
}

// An interrupt (INT, TERM, HUP) while a file is written leaves no temporary
// file beside the target and no new file: the signal is taken afterwards.
TEST(ReportOutput, InterruptedWriteLeavesNothingBehind) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempCwd dir;
        dir.write("OLD.TXT", "old");
        static volatile sig_atomic_t taken;
        taken = 0;
        struct sigaction sa {}, old {};
        sa.sa_handler = [](int) { taken = taken + 1; };
        sigaction(sig, &sa, &old);
        sigset_t set, before;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &before);
        raise(sig);  // arrives while the writing runs
        std::string error;
        EXPECT_FALSE(cli::write_output_file("NEW.TXT", "new", false, error));
        EXPECT_EQ(error, "NEW.TXT: Interrupted system call");
        EXPECT_FALSE(cli::write_output_file("OLD.TXT", "new", true, error));
        EXPECT_EQ(taken, 0);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        EXPECT_EQ(taken, 1);
        sigaction(sig, &old, nullptr);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.dir)) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"OLD.TXT"});
        EXPECT_EQ(read_file(dir.dir + "/OLD.TXT"), "old");
    }
}
