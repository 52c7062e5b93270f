// Test harness: a machine with a headless console attached for the duration
// of a test, and capture of report-writer output.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "app/program.h"
#include "emu/machine.h"
#include "frontend/headless.h"
#include "platform/regs.h"

namespace testing_support {

struct AttachedMachine {
    emu::Machine m;
    frontend::HeadlessConsole con;
    // Each test starts as the program does when it is loaded.
    AttachedMachine() {
        m.console = &con;
        emu::attach(&m);
        program_reset();
    }
    ~AttachedMachine() { emu::attach(nullptr); }
    AttachedMachine(const AttachedMachine&) = delete;
    AttachedMachine& operator=(const AttachedMachine&) = delete;
    // What the program wrote to standard output so far (code page 850 bytes).
    std::string out() const { return con.output(); }
};

// A register set with everything else zero, for calling a service directly.
inline Regs regs(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0) {
    Regs r;
    std::memset(&r, 0, sizeof r);
    r.eax = eax;
    r.ebx = ebx;
    r.ecx = ecx;
    r.edx = edx;
    return r;
}

// Everything a report writer puts into its file.
inline std::string report_text(const std::function<void(FILE*)>& writer) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    writer(f);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

// A fresh temporary directory, removed with everything in it afterwards.
struct TempDir {
    std::string dir;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    void write(const std::string& name, const std::string& content) const;
    void remove(const std::string& name) const;
};

// Runs a test body inside a fresh temporary directory (database files are
// looked up in the current directory) and returns to the old one afterwards.
struct TempCwd : TempDir {
    std::string old;
    TempCwd();
    ~TempCwd();
};

// The directory of a bundled machine profile.
std::string bundled_profile(const std::string& name);

// Loads the profile in dir into a scratch machine: "(loaded)", or the
// one-line message it was refused with.
std::string profile_load_error(const std::string& dir);

// A whole file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);

// Standard output of a shell command.
std::string command_output(const std::string& cmd);

// A child process under limits: `child` runs in it and must end it (_exit or
// exec). At most `seconds` of wall-clock and CPU time (0: no limit), then
// SIGKILL; RLIMIT_AS of `address_space_kb` (0: none; sanitizer builds need the
// address space).
struct ChildLimits {
    int seconds = 0;
    long address_space_kb = 0;
};
struct ChildRun {
    int status = -1;  // exit status, -1 when it did not exit
    bool timed_out = false;
    long peak_kb = 0;    // peak resident memory
    double seconds = 0;  // wall-clock time
};
ChildRun run_child(const ChildLimits& limits, const std::function<void()>& child);

// The one way tests start the program as a separate process: in a session of
// its own (setsid, so the screen can never be reached), standard input from
// /dev/null, standard output and error captured.
struct RunOptions {
    std::string dir;            // working directory; empty: the test's own
    std::string redirect;       // a shell redirection of standard output in place of the capture (">&-")
    bool as_nobody = false;     // run as user 65534 when the test runs as root (root writes anywhere)
    int seconds = 0;            // wall-clock and CPU-time limit, then SIGKILL; 0: none
    long address_space_kb = 0;  // RLIMIT_AS; 0: none (sanitizer builds need the address space)
};
struct ProgramRun : ChildRun {
    std::string out, err;
};
// args are shell words after the program's name.
ProgramRun run_program(const std::string& args, const RunOptions& how = {});

}  // namespace testing_support
