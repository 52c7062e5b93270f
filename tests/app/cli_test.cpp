// The command line of the port, run as a separate process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/harness.h"

using testing_support::TempCwd;

namespace {

using Result = testing_support::ProgramRun;

// Runs the program in a fresh empty directory, so no database file is found.
Result run(const std::string& args) {
    TempCwd cwd;
    return testing_support::run_program(args);
}

int line_count(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (n == 9 || i + n >= s.size() + (n ? 0 : 1)) return false;
        for (size_t k = 1; k <= n; k++)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

TEST(CommandLine, HelpAndVersion) {
    for (const char* version : {"--version", "-V"}) {
        Result v = run(version);
        EXPECT_EQ(v.status, 0) << version;
        EXPECT_EQ(v.out, "orvscan 1.1 DE\n") << version;
    }
    for (const char* help : {"--help", "-h"}) {
        Result h = run(help);
        EXPECT_EQ(h.status, 0) << help;
        EXPECT_NE(h.out.find("--machine DIR"), std::string::npos) << help;
        EXPECT_NE(h.out.find("--show N"), std::string::npos) << help;
        EXPECT_NE(h.out.find("-h, --help"), std::string::npos) << help;
        EXPECT_NE(h.out.find("-V, --version"), std::string::npos) << help;
        EXPECT_EQ(h.err, "") << help;
    }
}

// A usage error is one line that starts with the program's name and points
// to --help; no usage text follows.
TEST(CommandLine, BadUsageIsOneLineAndExitsTwo) {
    struct Case {
        const char* args;
        const char* named;  // what the first line of the message must name
    } cases[] = {
        {"--bogus", "--bogus"}, {"--show", "--show"}, {"--show 0", "--show"}, {"--show 9", "--show"},
        {"--show 2x", "--show"}, {"extra", "extra"}, {"-x", "-x"}, {"-xy", "-xy"},
        {"--machine ''", "--machine"}, {"--version extra", "extra"}, {"--help --bogus", "--bogus"},
        {"--help --version", "--help"}, {"--show 4 --report R.TXT", "--report"},
        {"--encoding utf8", "--encoding"}, {"--report R.TXT --encoding latin1", "--encoding"},
        {"--report ''", "--report"}, {"--force", "--force"}, {"--host-root", "--host-root"},
        {"--machine /tmp --host-root /", "--host-root"},
        // Written in full, once, without blanks in the number.
        {"--show ' 4'", "--show"}, {"--show +4", "--show"}, {"--mach /tmp --show 4", "--mach"},
        {"--show 4 --show 5", "--show"}, {"--report A.TXT --force --force", "--force"},
        {"--machine=/tmp --machine /tmp --show 1", "--machine"},
        // The short forms stand alone and once, like the long ones.
        {"-h -V", "-V"}, {"-hV", "-V"}, {"-V --version", "--version"}, {"-h --show 4", "--help"},
        {"-hx", "-hx"}, {"--db-dir ''", "--db-dir needs a directory"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(line_count(r.err), 1) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.rfind("orvscan: ", 0), 0u) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find("Try 'orvscan --help'"), std::string::npos) << c.args << ": " << r.err;
    }
}

// An argument is named with its control bytes (and bytes that are no UTF-8)
// as \xHH: an escape sequence typed as an option never reaches the terminal.
TEST(CommandLine, ArgumentsInMessagesAreEscaped) {
    const struct {
        const char* args;  // shell words; printf makes the bytes
        const char* shown;
    } cases[] = {
        {"\"--a$(printf '\\033]2;x\\007')\"", "--a\\x1B]2;x\\x07"},
        {"\"--bogus=$(printf '\\033[2J')\"", "--bogus=\\x1B[2J"},
        {"\"extra$(printf '\\233')\"", "extra\\x9B"},
        {"\"extra$(printf '\\302\\233')\"", "extra\\xC2\\x9B"},
        {"--host-root \"/no$(printf '\\033[31m')\"", "/no\\x1B[31m"},
        {"\"extra-\xC3\xA4\"", "extra-\xC3\xA4"},  // a UTF-8 letter stays
    };
    for (const auto& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(line_count(r.err), 1) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.args << ": " << r.err;
        for (char ch : r.err) EXPECT_TRUE(ch == '\n' || (unsigned char)ch >= 0x20) << c.args << ": " << r.err;
        EXPECT_TRUE(valid_utf8(r.err)) << c.args << ": " << r.err;
    }
}

// --host-root and --db-dir are checked alike, and their errors read alike.
TEST(CommandLine, HostRootMustBeADirectory) {
    TempCwd dir;
    dir.write("file", "x");
    const struct {
        std::string dir, reason;
    } rows[] = {
        {"/nonexistent-orvscan-root", "no such directory"},
        {dir.dir + "/file", "not a directory"},
    };
    for (const auto& row : rows) {
        for (const char* option : {"--host-root", "--db-dir"}) {
            Result r = run(std::string(option) + " " + row.dir + " --show 1");
            EXPECT_EQ(r.status, 2) << option << " " << row.dir;
            EXPECT_EQ(r.out, "") << row.dir;
            EXPECT_EQ(r.err, std::string("orvscan: ") + option + " " + row.dir + ": " + row.reason + "\n");
        }
    }
    Result h = run("--help");
    EXPECT_NE(h.out.find("--host-root DIR"), std::string::npos);
}

TEST(CommandLine, NoTerminalIsRefusedBeforeAnythingIsDrawn) {
    Result r = run("");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("80x25"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

TEST(CommandLine, ShowWritesOneSectionToStandardOutput) {
    // Runs without any terminal: the section text is all there is, as UTF-8.
    for (std::string args : {std::string("--show 8"),
                             "--machine " + std::string(ORVSCAN_SOURCE_DIR) + "/profiles/qemu-i440fx --show 8"}) {
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << args << r.err;
        EXPECT_EQ(r.err, "") << args;
        EXPECT_FALSE(r.out.empty()) << args;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << args;
        EXPECT_TRUE(valid_utf8(r.out)) << args;  // no raw code page 850 bytes
    }
}

// Names from a database or the firmware never reach the terminal as control
// characters: on standard output they become their code page glyphs.
TEST(CommandLine, ControlBytesInNamesBecomeGlyphs) {
    TempCwd dir;
    dir.write("PCI.DAT", "V:8086 Intel\x1b]2;PWNED\x07\x1b[2J\x1b[H\x1b[41mFAKE\t\x7f\n");
    testing_support::RunOptions how;
    how.dir = dir.dir;
    testing_support::ProgramRun r =
        testing_support::run_program("--machine " ORVSCAN_SOURCE_DIR "/profiles/qemu-i440fx --show 4", how);
    const std::string out = r.out + r.err;
    EXPECT_NE(out.find("Intel\xE2\x86\x90]2;PWNED\xE2\x80\xA2\xE2\x86\x90[2J"), std::string::npos) << out;
    for (char c : out) EXPECT_TRUE(c == '\n' || (unsigned char)c >= 0x20) << (int)c;
    EXPECT_EQ(out.find('\x7f'), std::string::npos);
    EXPECT_TRUE(valid_utf8(out));
}
