// Database files of every odd kind: the program must show page 4 with
// bounded memory and time, and a file swapped under the name must never
// make a lookup wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include "hwdb/db.h"
#include "platform/dosfile.h"
#include "support/harness.h"

using testing_support::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

struct Bounded : testing_support::ChildRun {
    std::string out;
};

// Runs `body` in a child process in directory `dir`, with its standard
// output in a file, at most `seconds` of wall time and (outside sanitizer
// builds, whose shadow memory needs the address space) 600,000 KB of address
// space.
Bounded run_bounded(const std::string& dir, int seconds, const std::function<void()>& body) {
    Bounded b;
    const std::string out_path = dir + "/.stdout";
    static_cast<testing_support::ChildRun&>(b) = testing_support::run_child({seconds, SANITIZED ? 0 : 600000}, [&] {
        if (chdir(dir.c_str()) != 0) _exit(120);
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(121);
        body();
    });
    std::ifstream f(out_path, std::ios::binary);
    b.out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return b;
}

void write_repeated(const std::string& path, const std::string& unit, size_t total) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block;
    while (block.size() < (1 << 20)) block += unit;
    size_t written = 0;
    while (written < total) {
        size_t n = std::min(block.size(), total - written);
        std::fwrite(block.data(), 1, n, f);
        written += n;
    }
    std::fclose(f);
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Each row is a PCI.DAT of one odd kind. Page 4 must arrive with exit status
// 0, within generous bounds of time and memory (a database may cost neither
// more than a few seconds nor more than its fixed budget; the old failures
// were 34 s and 4.3 GB, 288 s, and a wait for ever).
TEST(DbFiles, OddDatabaseFilesGivePageFourInBoundedTimeAndMemory) {
    const char* BUILTIN = "Adapter-Datenbank : Interne Ersatzdaten";
    const char* EXTERNAL = "Adapter-Datenbank : Extern + integriert";
    struct Row {
        const char* name;
        const char* profile;
        std::function<void(const std::string& path)> make;
        const char* status_line;
        const char* name_shown;  // a name from the file that must show, or null
    };
    const Row rows[] = {
        {"255 MB of empty lines", "pci-64bit-bars",
         [](const std::string& p) { write_repeated(p, "\n", 255u << 20); }, BUILTIN, nullptr},
        {"a sparse file of 1 GB", "pci-128-functions",
         [](const std::string& p) {
             std::fclose(std::fopen(p.c_str(), "wb"));
             ASSERT_EQ(truncate(p.c_str(), 1L << 30), 0);
         },
         BUILTIN, nullptr},
        {"one byte over the size limit", "pci-64bit-bars",
         [](const std::string& p) {
             write_repeated(p, "V:8086 Zu gross\n", DOS_DB_MAX_FILE_BYTES + 1);
         },
         BUILTIN, nullptr},
        {"at the size limit, short keys of every kind", "pci-128-functions",
         [](const std::string& p) {
             std::string s = "V:8086 Name aus der Datei\n";
             char line[32];
             for (unsigned i = 0; s.size() + 16 <= DOS_DB_MAX_FILE_BYTES; i++) {
                 std::snprintf(line, sizeof line, "%X %u\n", i, i % 7);
                 s += line;
             }
             s.resize(DOS_DB_MAX_FILE_BYTES, '\n');
             std::ofstream(p, std::ios::binary) << s;
         },
         EXTERNAL, "Name aus der Datei"},
        {"a FIFO", "pci-64bit-bars", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, BUILTIN,
         nullptr},
        {"a link to /proc/self/pagemap", "pci-64bit-bars",
         [](const std::string& p) { ASSERT_EQ(symlink("/proc/self/pagemap", p.c_str()), 0); }, BUILTIN, nullptr},
        {"modified in 2030", "pci-64bit-bars",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary) << "V:8086 Name aus der Zukunft\n";
             struct timeval t[2] = {{1893456000, 0}, {1893456000, 0}};
             ASSERT_EQ(utimes(p.c_str(), t), 0);
         },
         EXTERNAL, "Name aus der Zukunft"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        row.make(dir.dir + "/PCI.DAT");
        testing_support::RunOptions how;
        how.dir = dir.dir;
        how.seconds = 60;
        how.address_space_kb = SANITIZED ? 0 : 600000;  // ulimit -v 600000
        testing_support::ProgramRun b =
            testing_support::run_program("--machine " + testing_support::bundled_profile(row.profile) + " --show 4", how);
        EXPECT_FALSE(b.timed_out) << row.name;
        EXPECT_EQ(b.status, 0) << row.name;
        EXPECT_LT(b.seconds, 20) << row.name;
        EXPECT_LT(b.peak_kb, 200 * 1024) << row.name;
        EXPECT_TRUE(has(b.out, row.status_line)) << row.name;
        if (row.name_shown) {
            EXPECT_TRUE(has(b.out, row.name_shown)) << row.name;
        }
    }
}

// A second process renames a FIFO and a regular file over PCI.DAT in turn
// while lookups run: none of them may wait on the FIFO, and every answer is
// one of the two possible ones.
TEST(DbFiles, FifoSwappedUnderTheNameNeverBlocks) {
    TempDir dir;
    Bounded b = run_bounded(dir.dir, 30, [] {
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop) {
                { std::ofstream("file.tmp") << "V:8086 Datei\n"; }
                rename("file.tmp", "PCI.DAT");
                mkfifo("fifo.tmp", 0600);
                rename("fifo.tmp", "PCI.DAT");
            }
        });
        int bad = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            char out[32];
            int found = db_lookup("PCI.DAT", "V:8086", out, sizeof out);
            if (found && std::string(out) != "Datei") bad++;
            db_file_exists("PCI.DAT");
        }
        stop = true;
        swapper.join();
        _exit(bad ? 1 : 0);
    });
    EXPECT_FALSE(b.timed_out);
    EXPECT_EQ(b.status, 0);
}
