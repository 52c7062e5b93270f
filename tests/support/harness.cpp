#include "support/harness.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace testing_support {

TempCwd::TempCwd() {
    old = std::filesystem::current_path().string();
    char tmpl[] = "/tmp/orvscan-test-XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::current_path(dir);
}

TempCwd::~TempCwd() {
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void TempCwd::write(const std::string& name, const std::string& content) const {
    std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
    f << content;
}

void TempCwd::remove(const std::string& name) const { std::filesystem::remove(dir + "/" + name); }

}  // namespace testing_support
