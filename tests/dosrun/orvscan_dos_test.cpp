// The DOS harness on its own test program (tests/dosrun/probe.asm) and test
// machine (tests/dosrun/machine): loading as DOS loads, the answers of the
// emulated PC through INT n, far calls, ports and CPUID, the DOS file
// handles, the key script and the screens, and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The harness with args, in the current directory; a run that would wait
// for ever is ended after 20 s (status 124). Standard output goes to out.bin
// unless `out` names another file (which is not read back).
HarnessRun harness(const std::string& args, const std::string& out = "out.bin") {
    std::string cmd = "timeout 20 " + std::string(ORVSCAN_DOS_HARNESS) + " " + args + " </dev/null >" + out +
                      " 2>err.txt";
    int rc = std::system(cmd.c_str());
    return HarnessRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out == "out.bin" ? read_file("out.bin") : "",
                      read_file("err.txt")};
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
              // V.TXT created new, again: it exists (50h); renamed to
              // W.TXT, again: no V.TXT (2); W.TXT deleted, again: no W.TXT (2)
              "RENAME DELETE NC C 0050 NC C 0002 NC C 0002 \r\n"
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

// FLAGS bits 12-15 after POPF of 0000h and of F000h: the 8086 keeps them
// set, the 286 in real mode clear; the 386 lets IOPL and NT (12-14) change.
TEST(OrvscanDos, CpuModelShowsFlagsAsThatProcessor) {
    TempCwd cwd;
    struct Case {
        const char* cpu;
        const char* line;
    } cases[] = {{"--cpu 8086", "PUSHF F F\r\n"}, {"--cpu 286", "PUSHF 0 0\r\n"}, {"", "PUSHF 0 7\r\n"}};
    for (const Case& c : cases) {
        HarnessRun r = harness(probe(std::string(c.cpu) + " F"));
        EXPECT_EQ(r.status, 7) << c.cpu << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.cpu << ": " << r.out;
    }
}

// Ctrl-C (03h) in console input goes to the program's INT 23h handler,
// whose IRET makes DOS read again; a critical error in the second write to a
// file (the first is T.TXT's) goes to its INT 24h handler (a write in the data area with Fail,
// Retry and Ignore allowed, write fault), whose Fail makes the write return
// with carry set. Without handlers of its own DOS ends the program; one
// that leaves a vector changed is caught at its end.
TEST(OrvscanDos, BreaksAndCriticalErrorsReachTheProgramsHandlers) {
    TempCwd cwd;
    cwd.write("keys.bin", "\x03x");
    HarnessRun r = harness(probe("--keys keys.bin --critical-error 2 B"));
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.out.find("BREAK *78 C 0053 3F 000A\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file("E.TXT"), "");

    struct Case {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"--keys keys.bin K", 104, "Ctrl-C: DOS's own handler ended the program"},
        {"--critical-error 1 x", 104, "Abort, Retry, Fail?"},
        {"V", 103, "interrupt vectors changed: 23h (errorlevel 7)"},
        {"--critical-error 2,nofail B", 104, "Abort (Fail not allowed)"},
        {"--critical-error 0", 125, "--critical-error needs"},
    };
    for (const Case& c : cases) {
        HarnessRun e = harness(probe(c.args));
        EXPECT_EQ(e.status, c.status) << c.args << ": " << e.err;
        EXPECT_NE(e.err.find(c.message), std::string::npos) << c.args << ": " << e.err;
    }
}

// Standard input redirected to a file: handle 0 is a file, reads by handle
// give its bytes and then 0; console input stops the run after the end.
TEST(OrvscanDos, RedirectedStandardInputIsAFile) {
    TempCwd cwd;
    cwd.write("in.txt", "AB");
    HarnessRun r = harness(probe("--stdin in.txt I"));
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.out.find("STDIN 0042 NC 0001 41 NC 0001 42 NC 0000\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(harness(probe("--stdin in.txt K")).status, 100);
    EXPECT_EQ(harness("--machine " + MACHINE + " --keys in.txt --stdin in.txt").status, 125);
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

// Inputs are regular files read whole before any output is opened; an
// output that is an input is refused before it is emptied; a FIFO is never
// waited on; a write that fails is reported.
TEST(OrvscanDos, InputsAndOutputsAsAHostileCommandLineGivesThem) {
    TempCwd cwd;
    std::filesystem::copy(MACHINE, "machine");
    const std::string exe = read_file(DOSRUN_PROBE_EXE);
    cwd.write("victim.exe", exe);
    cwd.write("big.keys", std::string((1u << 20) + 1, 'x'));
    cwd.write("k.bin", "0");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    const std::string run = "--machine machine --exe victim.exe ";
    struct Case {
        std::string args;
        int status;
        std::string err;  // the whole of standard error
    } cases[] = {
        {run + "--keys fifo", 126, "orvscan-dos: fifo: cannot be read: not a regular file\n"},
        {"--machine machine --exe fifo", 126, "orvscan-dos: fifo: cannot be read: not a regular file\n"},
        {run + "--screens fifo", 126, "orvscan-dos: fifo: cannot be written: a FIFO that nothing reads\n"},
        {run + "--keys /dev/zero", 126, "orvscan-dos: /dev/zero: cannot be read: not a regular file\n"},
        {"--machine machine --exe /dev/zero", 126, "orvscan-dos: /dev/zero: cannot be read: not a regular file\n"},
        {run + "--keys big.keys", 126, "orvscan-dos: big.keys: cannot be read: larger than 1 MB\n"},
        {run + "--screens victim.exe", 126,
         "orvscan-dos: victim.exe: cannot be written: is an input or another output of this run\n"},
        {run + "--stack-report machine/machine.toml", 126,
         "orvscan-dos: machine/machine.toml: cannot be written: is an input or another output of this run\n"},
        {run + "--keys k.bin --screens ./k.bin", 126,
         "orvscan-dos: ./k.bin: cannot be written: is an input or another output of this run\n"},
        {run + "--screens s.txt --stack-report ./s.txt", 126,
         "orvscan-dos: ./s.txt: cannot be written: is an input or another output of this run\n"},
        {run + "--stack-report /dev/full x", 105, "orvscan-dos: /dev/full: cannot be written: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        HarnessRun r = harness(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // Nothing named as an input was touched.
        EXPECT_EQ(read_file("victim.exe"), exe);
        EXPECT_EQ(read_file("machine/machine.toml"), read_file(MACHINE + "/machine.toml"));
        EXPECT_EQ(read_file("big.keys").size(), (1u << 20) + 1);
        EXPECT_EQ(read_file("k.bin"), "0");
    }
    // Standard output that cannot be written.
    HarnessRun full = harness(run + "x", "/dev/full");
    EXPECT_EQ(full.status, 105);
    EXPECT_EQ(full.err, "orvscan-dos: standard output: cannot be written: No space left on device\n");
}

// The program's drive C: is the current folder: a name from the root or
// through ".." is not found (error 3) unless --all-files widens it.
TEST(OrvscanDos, TheProgramsFilesAreTheCurrentFolderUnlessWidened) {
    TempCwd cwd;
    std::filesystem::create_directory("run");
    std::filesystem::create_directory("run/SUB");
    struct Case {
        const char* option;
        const char* line;  // create ..\OUT.TXT, open \ETC\PASSWD, delete ..\KEEP.TXT
        bool reached;
    } cases[] = {
        {"", "OUTSIDE C 0003 C 0003 C 0003 \r\n", false},
        {"--all-files ", "OUTSIDE NC NC NC \r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        cwd.write("KEEP.TXT", "keep");
        ASSERT_EQ(chdir("run"), 0);
        HarnessRun r = harness(probe(std::string(c.option) + "P"));
        ASSERT_EQ(chdir(".."), 0);
        EXPECT_EQ(r.status, 7) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(std::filesystem::exists("OUT.TXT"), c.reached);
        EXPECT_EQ(std::filesystem::exists("KEEP.TXT"), !c.reached);
        std::filesystem::remove("OUT.TXT");
    }
}

// A program that writes without end fills 64 MB and finds its disk full;
// the run then ends with status 105.
TEST(OrvscanDos, WritingIsBoundedAt64Megabytes) {
    TempCwd cwd;
    HarnessRun r = harness(probe("W"));
    EXPECT_EQ(r.status, 105) << r.err;
    // The probe's own steps wrote 5 bytes to T.TXT first: 2047 blocks of 32
    // KB fit whole, and of the next one 32 KB less 5 bytes.
    EXPECT_NE(r.out.find("WRITTEN 07FF 7FFB\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(std::filesystem::file_size("BIG.TXT"), (64u << 20) - 5);
    EXPECT_EQ(r.err, "orvscan-dos: the program reached its 64 MB of files or of console output\n");
}

}  // namespace
