// The DOS file services on the Linux file system: DOS names, drives, letter
// case, text mode, and opens that never wait.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "emu/dos_files.h"
#include "platform/dosfile.h"
#include "support/harness.h"

using testing_support::TempCwd;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string read_text(const char* dos_path) {
    FILE* f = dos_fopen(dos_path, "rt");
    if (!f) return "(no file)";
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s += (char)c;
    std::fclose(f);
    return s;
}

}  // namespace

TEST(DosFiles, NamesMapOntoTheLinuxFileSystem) {
    TempCwd cwd;
    std::filesystem::create_directory(cwd.dir + "/berichte");
    cwd.write("berichte/p3.txt", "x");
    cwd.write("report.txt", "lower");
    cwd.write("Both.dat", "mixed");
    cwd.write("BOTH.DAT", "upper");
    struct Case {
        const char* dos;
        int result;
        DosFileKind kind;
        uint64_t size;
    } cases[] = {
        {"REPORT.TXT", DOS_STAT_OK, DOS_FILE_REGULAR, 5},        // another spelling of an existing name
        {"C:REPORT.TXT", DOS_STAT_OK, DOS_FILE_REGULAR, 5},      // drive C: is the Linux file system
        {"c:report.txt", DOS_STAT_OK, DOS_FILE_REGULAR, 5},
        {"BOTH.DAT", DOS_STAT_OK, DOS_FILE_REGULAR, 5},          // the exact spelling wins
        {"both.dat", DOS_STAT_OK, DOS_FILE_REGULAR, 5},          // of two others, the first byte-wise
        {"BERICHTE\\P3.TXT", DOS_STAT_OK, DOS_FILE_REGULAR, 1},  // backslash separates components
        {"Berichte", DOS_STAT_OK, DOS_FILE_DIRECTORY, 0},
        {"\\TMP", DOS_STAT_OK, DOS_FILE_DIRECTORY, 0},           // a leading backslash is the root
        {"A:\\REPORT.TXT", DOS_STAT_MISSING, DOS_FILE_REGULAR, 0},  // another drive is not ready
        {"NEW.TXT", DOS_STAT_MISSING, DOS_FILE_REGULAR, 0},
        {"NOWHERE\\NEW.TXT", DOS_STAT_MISSING, DOS_FILE_REGULAR, 0},
        {"BERICHTE/P3.TXT", DOS_STAT_MISSING, DOS_FILE_REGULAR, 0},  // a slash is no separator
        {"", DOS_STAT_MISSING, DOS_FILE_REGULAR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        DosFileStatus st{};
        ASSERT_EQ(dos_stat(c.dos, &st), c.result);
        if (c.result != DOS_STAT_OK) continue;
        EXPECT_EQ(st.kind, c.kind);
        if (c.kind == DOS_FILE_REGULAR) {
            EXPECT_EQ(st.size, c.size);
        }
    }
    EXPECT_EQ(read_text("Both.dat"), "mixed");  // exact
    EXPECT_EQ(read_text("BOTH.DAT"), "upper");  // exact
    EXPECT_EQ(read_text("both.dat"), "upper");  // BOTH.DAT sorts before Both.dat
}

TEST(DosFiles, NewFilesKeepTheCaseAsTyped) {
    TempCwd cwd;
    FILE* f = dos_fopen("Neu.Txt", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists(cwd.dir + "/Neu.Txt"));
    EXPECT_EQ(dos_fopen("A:\\NEU.TXT", "w"), nullptr);
    EXPECT_EQ(dos_fopen("FEHLT\\NEU.TXT", "w"), nullptr);
}

// "wx" creates only a new name, and a rename never replaces a file, also
// where the file system refuses RENAME_NOREPLACE; other spellings of a name
// count as that name.
TEST(DosFiles, ExclusiveCreateAndRenamesNeverReplace) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "without RENAME_NOREPLACE" : "with RENAME_NOREPLACE");
        emu::set_rename_noreplace_refused(refused);
        TempCwd cwd;
        cwd.write("a.txt", "a");
        cwd.write("B.TXT", "b");
        EXPECT_EQ(dos_fopen("A.TXT", "wx"), nullptr);
        EXPECT_EQ(errno, EEXIST);
        FILE* f = dos_fopen("N.TXT", "wx");
        ASSERT_NE(f, nullptr);
        std::fputs("n\n", f);
        EXPECT_EQ(std::fclose(f), 0);
        EXPECT_EQ(slurp(cwd.dir + "/N.TXT"), "n\r\n");
        EXPECT_EQ(dos_rename("A.TXT", "b.txt"), -1);
        EXPECT_EQ(dos_rename("N.TXT", "a.TXT"), -1);
        EXPECT_EQ(slurp(cwd.dir + "/a.txt") + slurp(cwd.dir + "/B.TXT"), "ab");
        EXPECT_EQ(dos_rename("A.TXT", "C.TXT"), 0);
        EXPECT_EQ(slurp(cwd.dir + "/C.TXT"), "a");
        EXPECT_FALSE(std::filesystem::exists(cwd.dir + "/a.txt"));
        EXPECT_EQ(dos_remove("C.TXT"), 0);
        EXPECT_EQ(dos_remove("C.TXT"), -1);
    }
    emu::set_rename_noreplace_refused(false);
}

TEST(DosFiles, TextModeWritesAndReadsDosLineEnds) {
    TempCwd cwd;
    FILE* f = dos_fopen("T.TXT", "w");
    ASSERT_NE(f, nullptr);
    std::string big(20000, 'x');
    std::fprintf(f, "eins\nzwei\n\n%s\n", big.c_str());
    DosFileStatus st{};
    EXPECT_EQ(dos_fstat(f, &st), DOS_STAT_OK);
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(slurp(cwd.dir + "/T.TXT"), "eins\r\nzwei\r\n\r\n" + big + "\r\n");
    EXPECT_EQ(read_text("T.TXT"), "eins\nzwei\n\n" + big + "\n");

    cwd.write("CR.TXT", "a\rb\r\r\nc\r");  // only CR LF becomes LF
    EXPECT_EQ(read_text("CR.TXT"), "a\rb\r\nc\r");
    // a CR LF split across the stream's reads still reads as one LF
    std::string edge = std::string(8191, 'y') + "\r\nz";
    cwd.write("EDGE.TXT", edge);
    EXPECT_EQ(read_text("EDGE.TXT"), std::string(8191, 'y') + "\nz");

    f = dos_fopen("B.BIN", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("a\nb", f);
    std::fclose(f);
    EXPECT_EQ(slurp(cwd.dir + "/B.BIN"), "a\nb");
}

TEST(DosFiles, ReadingTakesOnlyARegularFileAndNeverWaits) {
    TempCwd cwd;
    ASSERT_EQ(mkfifo((cwd.dir + "/PIPE.DAT").c_str(), 0600), 0);
    std::filesystem::create_directory(cwd.dir + "/DIR.DAT");
    EXPECT_EQ(dos_fopen("PIPE.DAT", "r"), nullptr);  // would block without a writer
    EXPECT_EQ(dos_fopen("DIR.DAT", "r"), nullptr);
    EXPECT_EQ(dos_fopen("PIPE.DAT", "w"), nullptr);  // no reader: refused at once, not waited on
    DosFileStatus st{};
    ASSERT_EQ(dos_stat("PIPE.DAT", &st), DOS_STAT_OK);
    EXPECT_EQ(st.kind, DOS_FILE_OTHER);
}

// A large directory that changes all the time is not read whole for every
// lookup of a missing name: a page's worth of lookups stays fast.
TEST(DosFiles, LookupsInALargeChangingDirectoryAreBounded) {
    TempCwd cwd;
    for (int i = 0; i < 20000; i++) {
        std::FILE* f = std::fopen((cwd.dir + "/F" + std::to_string(i)).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::atomic<bool> changing{true};
    std::thread churn([&] {
        for (int i = 0; changing; i++) {
            std::string name = cwd.dir + "/churn" + std::to_string(i % 2);
            std::FILE* f = std::fopen(name.c_str(), "w");
            if (f) std::fclose(f);
            std::filesystem::remove(cwd.dir + "/churn" + std::to_string((i + 1) % 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto start = std::chrono::steady_clock::now();
    DosFileStatus st;
    for (int i = 0; i < 1000; i++) ASSERT_EQ(dos_stat("PCI.DAT", &st), DOS_STAT_MISSING);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    changing = false;
    churn.join();
    EXPECT_LT(seconds, 1.5);
}
