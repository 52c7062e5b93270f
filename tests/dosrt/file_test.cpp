// The DOS runtime's streams on POSIX files standing in for DOS handles:
// text mode (CR LF), the 512-byte buffer's edges, the read-seek-write cycle
// the report's code page conversion makes, refusals and write failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dosrt/file.h"
#include "support/harness.h"

using testing_support::TempCwd;

namespace {
int32_t g_write_room = -1;  // bytes the "disk" still takes; -1: unlimited
}  // namespace

extern "C" {
int rt_dos_open(const char* path, uint8_t access) {
    return ::open(path, access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR);
}
int rt_dos_create(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644); }
int32_t rt_dos_read(int h, void* dst, uint16_t n) { return (int32_t)::read(h, dst, n); }
int32_t rt_dos_write(int h, const void* src, uint16_t n) {
    if (g_write_room >= 0 && n > g_write_room) n = (uint16_t)g_write_room;  // a full disk writes fewer bytes
    int32_t k = (int32_t)::write(h, src, n);
    if (g_write_room >= 0 && k > 0) g_write_room -= k;
    return k;
}
int32_t rt_dos_seek(int h, int32_t off, uint8_t whence) { return (int32_t)::lseek(h, off, whence); }
int rt_dos_close(int h) { return ::close(h); }
int rt_dos_is_device(int h) {
    struct stat st;
    if (::fstat(h, &st) != 0) return -1;
    return S_ISCHR(st.st_mode) ? 1 : 0;
}
}

namespace {

std::string lines_of(const char* path, int n) {
    RtFile* f = rt_fopen(path, "rt");
    EXPECT_NE(f, nullptr);
    std::string all;
    char buf[1100];
    while (rt_fgets(buf, n, f)) all += std::string(buf) + "|";
    EXPECT_EQ(rt_ferror(f), 0);
    EXPECT_EQ(rt_fclose(f), 0);
    return all;
}

TEST(DosRuntimeFile, TextModeReadsCrLfAsOneLineFeed) {
    TempCwd cwd;
    const std::string x511(511, 'x');
    const struct {
        const char* name;
        std::string bytes;
        int n;
        std::string lines;
    } rows[] = {
        {"CR LF, lone CR, Ctrl-Z", "a\r\nb\rc\r\n\x1a" "d", 256, "a\n|b\rc\n|\x1a" "d|"},
        {"CR LF across the buffer's edge", x511 + "\r\ny", 1024, x511 + "\n|y|"},
        {"CR at the end of the file stays", "a\r", 256, "a\r|"},
        {"CR CR LF", "v\r\r\n", 256, "v\r\n|"},
        {"a long line in pieces of n - 1", std::string(10, 'k') + "\n", 5, "kkkk|kkkk|kk\n|"},
        {"empty file", "", 256, ""},
    };
    for (const auto& row : rows) {
        cwd.write("T.DAT", row.bytes);
        EXPECT_EQ(lines_of("T.DAT", row.n), row.lines) << row.name;
    }
}

TEST(DosRuntimeFile, TextModeWritesLineFeedAsCrLfAndBinaryAsItIs) {
    TempCwd cwd;
    std::string big(1500, 'z');
    big[700] = '\n';
    for (const char* mode : {"w", "wb"}) {
        RtFile* f = rt_fopen("OUT.TXT", mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(rt_fwrite("a\nb\n", 1, 4, f), 4u);
        EXPECT_EQ(rt_fwrite(big.data(), 1, big.size(), f), big.size());
        EXPECT_EQ(rt_fclose(f), 0);
        std::string want = std::strcmp(mode, "w") == 0 ? "a\r\nb\r\n" + big.substr(0, 700) + "\r\n" + big.substr(701)
                                                        : "a\nb\n" + big;
        EXPECT_EQ(testing_support::read_file("OUT.TXT"), want) << mode;
    }
}

// The report's conversion: read a block, seek back, write it changed, seek
// to switch back to reading; blocks smaller and larger than the buffer.
TEST(DosRuntimeFile, ReadSeekWriteCycleInUpdateMode) {
    TempCwd cwd;
    std::string text;
    for (int i = 0; i < 1300; i++) text += (char)('a' + i % 26);
    for (size_t block : {(size_t)100, (size_t)512, (size_t)700}) {
        cwd.write("R.TXT", text);
        RtFile* f = rt_fopen("R.TXT", "r+b");
        ASSERT_NE(f, nullptr);
        char buf[700];
        for (;;) {
            long pos = rt_ftell(f);
            size_t n = rt_fread(buf, 1, block, f);
            if (n == 0) break;
            EXPECT_EQ(rt_ftell(f), pos + (long)n);
            for (size_t i = 0; i < n; i++) buf[i] = (char)(buf[i] - 'a' + 'A');
            ASSERT_EQ(rt_fseek(f, pos, SEEK_SET), 0);
            ASSERT_EQ(rt_fwrite(buf, 1, n, f), n);
            ASSERT_EQ(rt_fseek(f, 0, SEEK_CUR), 0);
        }
        EXPECT_EQ(rt_ferror(f), 0);
        EXPECT_EQ(rt_fclose(f), 0);
        std::string want = text;
        for (char& c : want) c = (char)(c - 'a' + 'A');
        EXPECT_EQ(testing_support::read_file("R.TXT"), want) << block;
    }
}

TEST(DosRuntimeFile, RefusalsAndFailures) {
    TempCwd cwd;
    EXPECT_EQ(rt_fopen("MISSING.DAT", "r"), nullptr);
    EXPECT_EQ(rt_fopen("/dev/null", "r"), nullptr);  // a device is no file
    EXPECT_EQ(rt_fopen("X.TXT", "rw"), nullptr);     // no such mode
    cwd.write("A.TXT", "eins\n");

    // Three streams at once; a fourth waits for one to close.
    RtFile* open[3];
    for (RtFile*& f : open) ASSERT_NE(f = rt_fopen("A.TXT", "r"), nullptr);
    EXPECT_EQ(rt_fopen("A.TXT", "r"), nullptr);
    EXPECT_EQ(rt_fclose(open[0]), 0);
    RtFile* again = rt_fopen("A.TXT", "r");
    EXPECT_NE(again, nullptr);
    for (RtFile* f : {again, open[1], open[2]}) rt_fclose(f);

    // Writing on a stream opened for reading, and a disk that fills up.
    RtFile* f = rt_fopen("A.TXT", "r");
    EXPECT_EQ(rt_fwrite("x", 1, 1, f), 0u);
    EXPECT_EQ(rt_ferror(f), 1);
    rt_fclose(f);
    g_write_room = 600;
    f = rt_fopen("FULL.TXT", "wb");
    std::string block(1000, 'q');
    rt_fwrite(block.data(), 1, block.size(), f);
    EXPECT_EQ(rt_fclose(f), -1);
    g_write_room = -1;
    EXPECT_EQ(testing_support::read_file("FULL.TXT").size(), 600u);
}

}  // namespace
