#include "support/harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sources/profile/profile.h"

namespace testing_support {

TempDir::TempDir() {
    char tmpl[] = "/tmp/orvscan-test-XXXXXX";
    dir = mkdtemp(tmpl);
}

TempDir::~TempDir() {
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

TempCwd::~TempCwd() { std::filesystem::current_path(old); }

std::string bundled_profile(const std::string& name) { return std::string(ORVSCAN_SOURCE_DIR) + "/profiles/" + name; }

std::string profile_load_error(const std::string& dir) {
    emu::Machine m;
    try {
        emu::load_profile(dir, m);
    } catch (const emu::ProfileError& e) {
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

ProgramRun run_program(const std::string& args) {
    TempDir io;
    std::string cmd = "setsid -w " + std::string(ORVSCAN_BINARY) + " " + args + " </dev/null >" + io.dir + "/out 2>" +
                      io.dir + "/err";
    int rc = std::system(cmd.c_str());
    return ProgramRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(io.dir + "/out"), read_file(io.dir + "/err")};
}

}  // namespace testing_support
