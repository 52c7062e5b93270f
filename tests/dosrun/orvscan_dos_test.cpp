// The DOS harness on its own test program (tests/dosrun/probe.asm) and test
// machine (tests/dosrun/machine): loading as DOS loads, the answers of the
// emulated PC through INT n, far calls, ports and CPUID, the DOS file
// handles, the key script and the screens, and what it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/harness.h"

namespace {

using testing_support::read_file;
using testing_support::TempCwd;

const std::string MACHINE = std::string(ORVSCAN_SOURCE_DIR) + "/tests/dosrun/machine";

struct HarnessRun {
    int status;
    std::string out, err;
};

// The harness with args, in the current directory.
HarnessRun harness(const std::string& args) {
    std::string cmd = std::string(ORVSCAN_DOS_HARNESS) + " " + args + " </dev/null >out.bin 2>err.txt";
    int rc = std::system(cmd.c_str());
    return HarnessRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file("out.bin"), read_file("err.txt")};
}

std::string this_year_hex() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", (unsigned)(tm.tm_year + 1900));
    return buf;
}

std::string probe(const std::string& more) {
    return "--machine " + MACHINE + " --exe " + DOSRUN_PROBE_EXE + " " + more;
}

TEST(OrvscanDos, TheProgramSeesDosAndTheMachineAsTheProfileHasThem) {
    TempCwd cwd;
    std::filesystem::create_directory("SUB");
    HarnessRun r = harness(probe("/S:1 x"));
    EXPECT_EQ(r.status, 7) << r.err;
    // Each line as the test program prints it, from the profile and DOS's rules:
    // the tail with its leading blank; INT 20h at PSP:0, the program's block
    // ending 40h paragraphs (the header's extra) past the stack segment, code
    // at PSP+10h, SP from the header, data read through the
    // relocated segment, data and stack segments where the header puts them; DOS 5.0; INT 12h and the refused PCI
    // BIOS (CF, AH=86h); vendor text of leaf 0; ID toggles, AC does not; port
    // 21h listed, 60h not; XMS present, its entry and function 00h; PnP
    // function 00h writing count and size; the file functions.
    EXPECT_EQ(r.out,
              "TAIL 07  /S:1 x\r\n"
              "PSP CD20 0040 0010 0400 DATA SEGMENTS\r\n"
              "VER 0005\r\n"
              "MEM 0200 C 86\r\n"
              "CPUID GenuineIntel\r\n"
              "FLAGS 1 0\r\n"
              "PORT B8 FF\r\n"
              "XMS 80 C800:0010 0300 0301\r\n"
              "PNP 0000 02 0040\r\n"
              // written 5, back at 0, read 5 "abc", end at 5, written file on
              // C:, reopened by another spelling and not written, archive
              // attribute, console device; missing file 2, missing path 3,
              // handle not open 6
              "FILE 0005 0000 0005 abc 0005 0002 0042 0020 80D3 C 0002 C 0003 C 0006\r\n"
              // found T.TXT: archive, 5 bytes, its name in capitals; "sub"
              // is the folder SUB, not found without the directory
              // attribute, found with it; the open file's date and time
              "FIND NC 20 0005 T.TXT C 0002 NC 10 NC \r\n"
              // memory blocks, as offsets from the program's block end E
              // (memory ends at 8000h, 512 KB by INT 12h): 100h paragraphs
              // right behind its control block; too much: error 8, the largest
              // free block is 8000h - E - 102h (two control blocks and the
              // first block); after freeing, 8000h - E - 1; the program's own
              // block at most 7000h (8000h less the PSP's segment 1000h)
              "BLOCKS NC 0001 C 0008 7EFE NC C 0008 7FFF C 0008 7000\r\n"
              // V.TXT renamed to W.TXT, again: no V.TXT (2); W.TXT deleted,
              // again: no W.TXT (2)
              "RENAME DELETE NC C 0002 NC C 0002 \r\n"
              // this year by the local clock
              "DATE " + this_year_hex() + "\r\n");
    EXPECT_EQ(read_file("T.TXT"), "abc\r\n");
    EXPECT_FALSE(std::filesystem::exists("V.TXT") || std::filesystem::exists("W.TXT"));
}

TEST(OrvscanDos, KeysComeFromTheScriptAndEachWaitShowsTheScreen) {
    TempCwd cwd;
    cwd.write("keys.bin", std::string("A\x00\x3B", 3));
    HarnessRun r = harness(probe("--keys keys.bin --screens screens.txt K"));
    EXPECT_EQ(r.status, 100) << r.err;  // the program asked once more
    EXPECT_NE(r.out.find("KEYS 41 00 3B "), std::string::npos) << r.out;
    std::string screens = read_file("screens.txt");
    EXPECT_EQ(screens.find("== key wait 1\nZ" + std::string(79, ' ') + "\n"), 0u) << screens.substr(0, 200);
    // The first attribute line follows the 25 character lines: yellow on blue.
    size_t at = 0;
    for (int line = 0; line < 26 && at != std::string::npos; line++) at = screens.find('\n', at) + 1;
    EXPECT_EQ(screens.substr(at, 4), "1E07");
    EXPECT_NE(screens.find("== key wait 3\n"), std::string::npos);
    EXPECT_EQ(screens.find("== key wait 4\n"), std::string::npos);
}

TEST(OrvscanDos, WhatTheEmulatedPcDoesNotAnswerStopsTheRun) {
    TempCwd cwd;
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"U", "unanswered INT 60h"},
        {"O", "OUT to port 0080h"},
    };
    for (const Case& c : cases) {
        HarnessRun r = harness(probe(c.args));
        EXPECT_EQ(r.status, 101) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST(OrvscanDos, ARunThatDoesNotEndIsStoppedAtTheTimeLimit) {
    TempCwd cwd;
    HarnessRun r = harness(probe("--timeout 0.3 L"));
    EXPECT_EQ(r.status, 102);
    EXPECT_NE(r.err.find("still running"), std::string::npos) << r.err;
}

// The block past the image starts as F6h bytes, so the deepest push shows:
// step D pushes 512 bytes from the program's top level.
TEST(OrvscanDos, StackReportIsTheDeepestTheStackWent) {
    TempCwd cwd;
    HarnessRun plain = harness(probe("--stack-report plain.txt x"));
    HarnessRun deep = harness(probe("--stack-report deep.txt D"));
    ASSERT_EQ(plain.status, 7) << plain.err;
    ASSERT_EQ(deep.status, 7) << deep.err;
    const int used = std::stoi(read_file("plain.txt"));
    EXPECT_GT(used, 0);
    EXPECT_LT(used, 512);
    EXPECT_EQ(read_file("deep.txt"), "512\n");
}

TEST(OrvscanDos, CommandLineAndLoadErrors) {
    TempCwd cwd;
    cwd.write("NOTMZ.EXE", "hello");
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"--exe NOTMZ.EXE", 125},                                   // no machine
        {"--machine " + MACHINE + " --exe NOTMZ.EXE", 126},        // not an MZ file
        {"--machine " + MACHINE + " --exe MISSING.EXE", 126},
        {"--machine /nonexistent --exe NOTMZ.EXE", 126},
        {"--machine " + MACHINE + " --reference", 125},            // needs keys
        {"--machine " + MACHINE + " --bogus", 125},
        {"--machine " + MACHINE + " --stack-report", 125},
        {"--machine " + MACHINE + " --reference --keys k --stack-report s.txt", 125},
        {"--machine " + MACHINE + " --stack-report /nonexistent/s.txt", 126},
        // A time limit is plain digits of at least a millisecond.
        {"--machine " + MACHINE + " --timeout ' 3'", 125},
        {"--machine " + MACHINE + " --timeout 1e-9", 125},
        {"--machine " + MACHINE + " --timeout 0x10", 125},
        {"--machine " + MACHINE + " --timeout -3", 125},
        {"--machine " + MACHINE + " --timeout 0.0001", 125},
        {"--machine " + MACHINE + " --timeout 3.", 125},
        // A command tail DOS could not pass is the caller's error, not a load error.
        {"--machine " + MACHINE + " --exe NOTMZ.EXE /" + std::string(126, 'A'), 125},
        {"--machine " + MACHINE + " --exe NOTMZ.EXE /" + std::string(124, 'A'), 126},
    };
    for (const Case& c : cases) EXPECT_EQ(harness(c.args).status, c.status) << c.args;
}

TEST(OrvscanDos, ReferenceRunsTheLinuxProgramOnTheSameKeys) {
    TempCwd cwd;
    cwd.write("keys.bin", "0");
    HarnessRun r = harness("--machine " + MACHINE + " --reference --keys keys.bin --screens screens.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Orvendal Hardware Probe wird beendet."), std::string::npos);
    std::string screens = read_file("screens.txt");
    EXPECT_EQ(screens.find("== key wait 1\n"), 0u);
    EXPECT_EQ(screens.find("== key wait 2\n"), std::string::npos);
}

}  // namespace
