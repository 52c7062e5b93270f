#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

// The bundled profiles are the converter's output for the captures, unchanged.
TEST(ProfileConvert, BundledProfilesRegenerateByteForByte) {
    namespace fs = std::filesystem;
    const fs::path fixtures = ORVSCAN_SOURCE_DIR "/../shared/fixtures";
    if (!fs::is_directory(fixtures)) GTEST_SKIP() << "no captures at " << fixtures;
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";

    char tmpl[] = "/tmp/orvscan-convert-XXXXXX";
    const fs::path out = mkdtemp(tmpl);
    for (const char* name : {"qemu-i440fx", "dosbox"}) {
        SCOPED_TRACE(name);
        const fs::path bundled = fs::path(ORVSCAN_SOURCE_DIR "/profiles") / name;
        const fs::path fresh = out / name;
        std::string cmd = std::string("python3 '" ORVSCAN_SOURCE_DIR "/tools/fixture2profile.py' '") +
                          (fixtures / name).string() + "' '" + fresh.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(bundled)) {
            files++;
            const fs::path other = fresh / e.path().filename();
            ASSERT_TRUE(fs::exists(other)) << other;
            EXPECT_TRUE(slurp(e.path()) == slurp(other)) << e.path().filename() << " differs";
        }
        EXPECT_EQ(files, (size_t)std::distance(fs::directory_iterator(fresh), fs::directory_iterator{}));
    }
    std::error_code ec;
    fs::remove_all(out, ec);
}
