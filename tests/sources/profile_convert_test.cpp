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
    // The captures are kept in the repository without their memory images,
    // which are the bundled profiles' own mem.bin byte for byte.
    const fs::path fixtures = ORVSCAN_SOURCE_DIR "/tests/fixtures/captures";
    ASSERT_EQ(std::system("python3 -c '' >/dev/null 2>&1"), 0) << "python3 is missing";

    char tmpl[] = "/tmp/orvscan-convert-XXXXXX";
    const fs::path out = mkdtemp(tmpl);
    for (const char* name : {"qemu-i440fx", "dosbox"}) {
        SCOPED_TRACE(name);
        const fs::path bundled = fs::path(ORVSCAN_SOURCE_DIR "/profiles") / name;
        const fs::path capture = out / "captures" / name;  // the folder name goes into the description
        fs::create_directories(capture);
        fs::copy(fixtures / name, capture, fs::copy_options::recursive);
        fs::copy_file(bundled / "mem.bin", capture / "mem.bin");
        const fs::path fresh = out / "profiles" / name;
        std::string cmd = std::string("python3 '" ORVSCAN_SOURCE_DIR "/tools/fixture2profile.py' '") +
                          capture.string() + "' '" + fresh.string() + "'";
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
