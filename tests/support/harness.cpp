/*
 * Gives tests temporary directories, file helpers and child processes under limits. run_program
 * builds on the rest: it captures the program's output in files inside a TempDir, starts it
 * through run_child, and reads the files back before the directory is removed.
 */
#include "support/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sources/profile/profile.h"

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp fills in the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orvscan-test-XXXXXX";
    dir = mkdtemp(tmpl);
}

TempDir::~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
    f << content;
}

void TempDir::remove(const std::string& name) const { std::filesystem::remove(dir + "/" + name); }

TempCwd::TempCwd() {
    old = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
}

// Runs before the TempDir destructor, so the process has left the directory by the time it is
// deleted.
TempCwd::~TempCwd() { std::filesystem::current_path(old); }

std::string bundled_profile(const std::string& name) { return std::string(ORVSCAN_SOURCE_DIR) + "/profiles/" + name; }

std::string profile_load_error(const std::string& dir) {
    emu::Machine m;
    try {
        profile::load_profile(dir, m);
    } catch (const profile::ProfileError& e) {
        return e.what();
    }
    return "(loaded)";
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string command_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

ChildRun run_child(const ChildLimits& limits, const std::function<void()>& child) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (limits.address_space_kb) {
            struct rlimit as = {(rlim_t)limits.address_space_kb * 1024, (rlim_t)limits.address_space_kb * 1024};
            setrlimit(RLIMIT_AS, &as);
        }
        if (limits.seconds) {
            struct rlimit cpu = {(rlim_t)limits.seconds, (rlim_t)limits.seconds};
            setrlimit(RLIMIT_CPU, &cpu);
        }
        child();
        // Reached only if child returns. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(122);
    }
    ChildRun r;
    int status = 0;
    struct rusage ru {};
    if (pid > 0) {
        for (;;) {
            if (!limits.seconds) {
                wait4(pid, &status, 0, &ru);
                break;
            }
            // Polled every 5 ms, because wait4 has no timeout of its own.
            if (wait4(pid, &status, WNOHANG, &ru) == pid) break;
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limits.seconds)) {
                kill(pid, SIGKILL);
                // The killed child must still be reaped, which also fills in its resource usage.
                wait4(pid, &status, 0, &ru);
                r.timed_out = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Death by a signal leaves status at -1. Only the wall-clock limit sets timed_out; a kill
        // by the CPU limit does not.
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    }
    r.peak_kb = ru.ru_maxrss;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

ProgramRun run_program(const std::string& args, const RunOptions& how) {
    TempDir io;
    const std::string out = io.dir + "/out", err = io.dir + "/err";
    const std::string user = how.as_nobody && geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // exec replaces the shell, so the process that run_child measures and kills is the program
    // itself. The redirection is applied by the shell after the dup2 calls below, and so overrides
    // the capture.
    const std::string cmd = "exec " + user + "'" + ORVSCAN_BINARY + "' " + args + " " + how.redirect;
    ProgramRun r;
    // Assigns only the ChildRun part of r; the captured text follows once the child has ended.
    static_cast<ChildRun&>(r) = run_child({how.seconds, how.address_space_kb}, [&] {
        setsid();
        if (!how.dir.empty() && chdir(how.dir.c_str()) != 0) _exit(120);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Opened before setpriv changes the user, so the program can write through the descriptors
        // despite mode 0600.
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    });
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

}  // namespace testing_support
