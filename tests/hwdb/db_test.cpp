// The name databases: line format, key rules, file names and a file that
// changes while the program runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>

#include "hwdb/db.h"
#include "emu/db_index.h"
#include "emu/dos_files.h"
#include "platform/dosfile.h"
#include "support/harness.h"

using testing_support::TempCwd;

namespace {

struct LineCase {
    const char* name;
    std::string file;
    std::string key;
    uint16_t out_size;
    int found;
    std::string value;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// Lines "K0 W0" to "K<n-1> W<n-1>".
std::string many_keys(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "K" + std::to_string(i) + " W" + std::to_string(i) + "\n";
    return s;
}

// Lookups through the plain scan for as long as it lives.
struct ScanMode {
    explicit ScanMode(int on) { emu::set_db_plain_scan(on != 0); }
    ~ScanMode() { emu::set_db_plain_scan(false); }
};

TEST(DbLookup, LineFormatAndKeyRules) {
    const std::string long_line = repeat('A', 10) + " " + repeat('v', 244) + repeat('w', 45) + "\n";  // 300 bytes
    const LineCase cases[] = {
        {"comments and blank lines only", "# AMI:FC comment\n   ; AMI:FC x\n\n  \t \n;AMI:FC y\n", "AMI:FC", 96, 0, ""},
        {"lower-case file key, CR LF, inner and trailing blanks", "ami:fc   Beispiel  Rechner Typ 1  \t\r\n", "AMI:FC", 96, 1,
         "Beispiel  Rechner Typ 1"},
        {"lookup key in mixed case", "AMI:FC Wert\n", "aMi:fC", 96, 1, "Wert"},
        {"tab between key and value", "AMI:FC\tWert mit Tab\n", "AMI:FC", 96, 1, "Wert mit Tab"},
        {"leading blanks before the key", " \t AMI:FC Wert\n", "AMI:FC", 96, 1, "Wert"},
        {"key alone, later line with value", "AMI:FC\nAMI:FC   \nAMI:FC spaeter\n", "AMI:FC", 96, 1, "spaeter"},
        {"first non-empty entry wins", "AMI:FC erster\nAMI:FC zweiter\n", "AMI:FC", 96, 1, "erster"},
        {"value cut to out_size - 1", "AMI:FC 0123456789\n", "AMI:FC", 5, 1, "0123"},
        {"out_size 1 gives an empty hit", "AMI:FC 0123456789\n", "AMI:FC", 1, 1, ""},
        {"a prefix does not match", "AMI:FC Wert\n", "AMI:F", 96, 0, ""},
        {"a longer key does not match", "AMI:FC Wert\n", "AMI:FCX", 96, 0, ""},
        {"star is an ordinary character", "AMI:* Stern\n", "AMI:*", 96, 1, "Stern"},
        {"star is no wildcard", "AMI:* Stern\n", "AMI:FC", 96, 0, ""},
        {"KEY=Wert is a key without value", "KEY=Wert\n", "KEY=Wert", 96, 0, ""},
        {"hash and semicolon inside a value stay", "K a # b ; c\n", "K", 96, 1, "a # b ; c"},
        {"comment mark after blanks", "   #K v\nK w\n", "K", 96, 1, "w"},
        {"NUL ends the line's text", std::string("K \0v\nK w\n", 9), "K", 96, 1, "w"},
        {"NUL inside a value cuts it", std::string("K ab\0cd\n", 8), "K", 96, 1, "ab"},
        {"only case of a-z folds", "\x84K v\n", "\x8EK", 96, 0, ""},
        {"last line without line end", "A 1\nK letzte", "K", 96, 1, "letzte"},
        {"CR before the value counts as end", "K\r v\n", "K", 96, 0, ""},
        {"empty lookup key", " x\nK v\n", "", 96, 0, ""},
        {"300-character line: first 255 are a line", long_line, "AAAAAAAAAA", 255, 1, repeat('v', 244)},
        {"300-character line: the rest is a line of its own", "W" + repeat('x', 254) + "K2 rest\n", "K2", 96, 1, "rest"},
        // CR LF reads as one line feed, so it does not count toward the 255.
        {"254 characters and CR LF are one piece", "K " + repeat('v', 252) + "\r\nK2 x\n", "K", 255, 1, repeat('v', 252)},
        {"255 characters and CR LF", "K " + repeat('v', 253) + "\r\nK2 x\n", "K2", 96, 1, "x"},
        {"a lone CR stays in the value", "K a\rb\n", "K", 96, 1, "a\rb"},
        {"CR CR LF at the end", "K v\r\r\n", "K", 96, 1, "v"},
        {"Ctrl-Z is ordinary text", "K a\x1A\nL b\n", "L", 96, 1, "b"},
        {"first entry wins whatever the letter case", "ami:fc eins\nAMI:FC zwei\n", "AMI:FC", 96, 1, "eins"},
        {"a lookup key with a blank matches nothing", "K v\nK\tw x\n", "K\tw", 96, 0, ""},
        {"a lookup key with a line end matches nothing", "K v\n", "K\n", 96, 0, ""},
        {"key of 63 characters, then the value", repeat('k', 63) + "wert\n", repeat('K', 63), 96, 1, "wert"},
        {"many keys, the last one found", many_keys(3000) + "ZZ ende\n", "ZZ", 96, 1, "ende"},
        {"many keys, one in the middle", many_keys(3000), "K1234", 96, 1, "W1234"},
        {"many keys, one that is not there", many_keys(3000), "K3000", 96, 0, ""},
    };
    // Once through the index, once through the plain scan it must agree with.
    for (int plain : {0, 1}) {
        ScanMode mode(plain);
        for (const LineCase& c : cases) {
            TempCwd cwd;
            cwd.write("TEST.DAT", c.file);
            char out[256];
            std::memset(out, '#', sizeof out);
            int r = db_lookup("TEST.DAT", c.key.c_str(), out, c.out_size);
            EXPECT_EQ(r, c.found) << c.name << (plain ? " (scanned)" : "");
            EXPECT_EQ(std::string(out), c.value) << c.name << (plain ? " (scanned)" : "");
        }
    }
}

TEST(DbLookup, LongKeyKeepsSixtyThreeCharacters) {
    TempCwd cwd;
    const std::string key70 = repeat('k', 63) + "ABCDEFG";
    cwd.write("TEST.DAT", key70 + "  tail\n");
    char out[96];
    EXPECT_EQ(db_lookup("TEST.DAT", repeat('K', 63).c_str(), out, sizeof out), 1);
    EXPECT_STREQ(out, "ABCDEFG  tail");
    EXPECT_EQ(db_lookup("TEST.DAT", key70.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(DbLookup, ArgumentsAndMissingFiles) {
    TempCwd cwd;
    char out[8] = "keep";
    EXPECT_EQ(db_lookup(nullptr, "K", out, sizeof out), 0);
    EXPECT_EQ(db_lookup("X.DAT", nullptr, out, sizeof out), 0);
    EXPECT_EQ(db_lookup("X.DAT", "K", out, 0), 0);
    EXPECT_STREQ(out, "keep");  // invalid arguments leave out alone
    EXPECT_EQ(db_lookup(nullptr, "K", nullptr, 4), 0);

    EXPECT_EQ(db_file_exists("X.DAT"), 0);
    EXPECT_EQ(db_lookup("X.DAT", "K", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(db_file_exists(nullptr), 0);
    EXPECT_EQ(db_file_exists(""), 0);

    cwd.write("X.DAT", "");
    EXPECT_EQ(db_file_exists("X.DAT"), 1);
    EXPECT_EQ(db_lookup("X.DAT", "K", out, sizeof out), 0);
}

TEST(DbLookup, HexKeysHaveFourUpperCaseDigits) {
    TempCwd cwd;
    cwd.write("MCA.DAT", "0ED7 Adapter A\n8efe Adapter B\n00A1 Adapter C\nED7 kurz\n");
    char out[160];
    EXPECT_EQ(db_lookup_hex("MCA.DAT", 0x0ED7, out, sizeof out), 1);
    EXPECT_STREQ(out, "Adapter A");
    EXPECT_EQ(db_lookup_hex("MCA.DAT", 0x8EFE, out, sizeof out), 1);
    EXPECT_STREQ(out, "Adapter B");
    EXPECT_EQ(db_lookup_hex("MCA.DAT", 0x00A1, out, sizeof out), 1);
    EXPECT_STREQ(out, "Adapter C");
    EXPECT_EQ(db_lookup_hex("MCA.DAT", 0x1234, out, sizeof out), 0);
}

TEST(DbKeysEqual, CaseFoldsOnlyLettersAndNeedsWholeKeys) {
    struct {
        const char *a, *b;
        int eq;
    } cases[] = {
        {"AMI:FC", "ami:fc", 1}, {"V:8086", "v:8086", 1}, {"AMI", "AMI:FC", 0}, {"AMI:FC", "AMI", 0},
        {"", "", 1},             {"[", "{", 0},           {"@", "`", 0},        {"\x84", "\x8E", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(db_keys_equal(c.a, c.b), c.eq) << c.a << " / " << c.b;
    EXPECT_EQ(db_keys_equal(nullptr, "A"), 0);
    EXPECT_EQ(db_keys_equal("A", nullptr), 0);
}

// DOS did not tell letter case apart: another spelling of the name serves,
// the exact one first.
TEST(DbLookup, FileNamesInAnotherLetterCase) {
    TempCwd cwd;
    char out[32];
    cwd.write("pci.dat", "V:8086 klein\n");
    EXPECT_EQ(db_file_exists("PCI.DAT"), 1);
    EXPECT_EQ(db_lookup("PCI.DAT", "V:8086", out, sizeof out), 1);
    EXPECT_STREQ(out, "klein");
    cwd.write("PCI.DAT", "V:8086 gross\n");
    EXPECT_EQ(db_lookup("PCI.DAT", "V:8086", out, sizeof out), 1);
    EXPECT_STREQ(out, "gross");
    EXPECT_EQ(db_lookup("pci.dat", "V:8086", out, sizeof out), 1);
    EXPECT_STREQ(out, "klein");
    cwd.remove("PCI.DAT");
    cwd.remove("pci.dat");
    EXPECT_EQ(db_file_exists("PCI.DAT"), 0);
    // A directory of that name is no database.
    std::filesystem::create_directory(cwd.dir + "/PCI.DAT");
    EXPECT_EQ(db_file_exists("PCI.DAT"), 0);
    EXPECT_EQ(db_lookup("PCI.DAT", "V:8086", out, sizeof out), 0);
}

// Every change shows at the very next lookup, also one that keeps the size and
// comes within the same clock tick.
TEST(DbLookup, FileEditedAddedAndRemovedBetweenLookups) {
    TempCwd cwd;
    char out[32];
    EXPECT_EQ(db_lookup("BIOS.DAT", "AMI:FC", out, sizeof out), 0);
    cwd.write("BIOS.DAT", "AMI:FC eins\n");
    EXPECT_EQ(db_lookup("BIOS.DAT", "AMI:FC", out, sizeof out), 1);
    EXPECT_STREQ(out, "eins");
    cwd.write("BIOS.DAT", "AMI:FC zwei\n");  // same size, same inode
    EXPECT_EQ(db_lookup("BIOS.DAT", "AMI:FC", out, sizeof out), 1);
    EXPECT_STREQ(out, "zwei");
    cwd.write("BIOS.DAT", "AMI:* drei\n");
    EXPECT_EQ(db_lookup("BIOS.DAT", "AMI:FC", out, sizeof out), 0);
    EXPECT_EQ(db_lookup("BIOS.DAT", "AMI:*", out, sizeof out), 1);
    EXPECT_STREQ(out, "drei");
    cwd.remove("BIOS.DAT");
    EXPECT_EQ(db_lookup("BIOS.DAT", "AMI:*", out, sizeof out), 0);
    EXPECT_EQ(db_file_exists("BIOS.DAT"), 0);
    cwd.write("BIOS.DAT", "AMI:* vier\n");
    EXPECT_EQ(db_lookup("BIOS.DAT", "AMI:*", out, sizeof out), 1);
    EXPECT_STREQ(out, "vier");
}

// The same name in another directory is another file.
TEST(DbLookup, FollowsTheCurrentDirectory) {
    char out[32];
    TempCwd a;
    a.write("CPU.DAT", "LEGACY:4 aus A\n");
    EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 1);
    EXPECT_STREQ(out, "aus A");
    {
        TempCwd b;
        b.write("CPU.DAT", "LEGACY:4 aus B\n");
        EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 1);
        EXPECT_STREQ(out, "aus B");
    }
    EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 1);
    EXPECT_STREQ(out, "aus A");
}

// ---- change stamps and the clock, chosen by the test ----------------------

constexpr int64_t MS = 1000 * 1000;
constexpr int64_t NOW = 1700000000LL * 1000 * MS;
constexpr int64_t YEARS_7 = 7LL * 365 * 24 * 3600 * 1000 * MS;

int64_t g_now, g_mtime, g_ctime;
int g_opens;

FILE* counting_open(const char* path, const char* mode) {
    g_opens++;
    return emu::host_fopen(path, mode);
}

int stamped_stat(const char* path, emu::HostFileStatus* st) {
    int r = emu::host_stat(path, st);
    st->mtime_ns = g_mtime;
    st->ctime_ns = g_ctime;
    return r;
}

int stamped_fstat(FILE* f, emu::HostFileStatus* st) {
    int r = emu::host_fstat(f, st);
    st->mtime_ns = g_mtime;
    st->ctime_ns = g_ctime;
    return r;
}

int64_t test_clock() { return g_now; }

// The real files, with the stamps g_mtime and g_ctime and the clock g_now.
struct ChosenStamps {
    ChosenStamps(int64_t mtime, int64_t ctime) {
        g_now = NOW;
        g_mtime = mtime;
        g_ctime = ctime;
        g_opens = 0;
        static const emu::DosFileFake s = {counting_open, stamped_stat, stamped_fstat, test_clock, nullptr, nullptr};
        emu::set_dos_file_fake(&s);
    }
    ~ChosenStamps() { emu::set_dos_file_fake(nullptr); }
};

// Stamps near the clock, on either side, make every lookup read the file
// again; stamps well in the past or far in the future are trusted.
TEST(DbLookup, StampsNearTheClockAreNotTrustedAlone) {
    const struct {
        const char* name;
        int64_t mtime, ctime;
        bool reread;
    } rows[] = {
        {"both a second old", NOW - 1000 * MS, NOW - 1000 * MS, false},
        {"modified 10 ms ago", NOW - 10 * MS, NOW - 1000 * MS, true},
        {"status changed 10 ms ago", NOW - 1000 * MS, NOW - 10 * MS, true},
        {"modified 99 ms ago", NOW - 99 * MS, NOW - 1000 * MS, true},
        {"modified 101 ms ago", NOW - 101 * MS, NOW - 1000 * MS, false},
        {"modification time 50 ms ahead", NOW + 50 * MS, NOW - 1000 * MS, true},
        {"modification time years ahead (touch -d 2030)", NOW + YEARS_7, NOW - 1000 * MS, false},
        {"modification time years ahead, status changed just now", NOW + YEARS_7, NOW - 10 * MS, true},
        {"stamps at the epoch", 0, 0, false},
        {"stamps at the ends of their range", INT64_MAX, INT64_MIN, false},
    };
    for (const auto& row : rows) {
        TempCwd cwd;
        cwd.write("PNP.DAT", "PNP0A03 eins\n");
        ChosenStamps stamps(row.mtime, row.ctime);
        char out[32];
        ASSERT_EQ(db_lookup("PNP.DAT", "PNP0A03", out, sizeof out), 1) << row.name;
        EXPECT_EQ(g_opens, 1) << row.name;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(db_lookup("PNP.DAT", "PNP0A03", out, sizeof out), 1) << row.name;
            EXPECT_EQ(db_file_exists("PNP.DAT"), 1) << row.name;
        }
        EXPECT_EQ(g_opens, row.reread ? 7 : 1) << row.name;
    }
}

// A rewrite of the same size that keeps every stamp shows while the stamps
// are young; once they have aged, the index answers without reading.
TEST(DbLookup, SameSizeRewriteWithinTheWindow) {
    TempCwd cwd;
    ChosenStamps stamps(NOW - 10 * MS, NOW - 10 * MS);
    char out[32];
    cwd.write("CPU.DAT", "LEGACY:4 eins\n");
    EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 1);
    EXPECT_STREQ(out, "eins");
    cwd.write("CPU.DAT", "LEGACY:4 zwei\n");
    EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 1);
    EXPECT_STREQ(out, "zwei");

    g_now += 1000 * MS;  // the stamps have aged: one more read to see that
    EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 1);
    int opens = g_opens;
    cwd.write("CPU.DAT", "LEGACY:4 drei\n");
    EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 1);
    EXPECT_STREQ(out, "zwei");  // no stamp changed: the file is not read
    EXPECT_EQ(g_opens, opens);
    g_ctime = g_now;  // the change stamps the present, as every write does
    EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 1);
    EXPECT_STREQ(out, "drei");
}

// Once the file's stamps are old enough to be trusted alone, the index
// answers without reading, and a change of them is what makes the next
// lookup read the file again.
TEST(DbLookup, AgedFileEditedBetweenLookups) {
    TempCwd cwd;
    ChosenStamps stamps(NOW, NOW);
    char out[32];
    cwd.write("PNP.DAT", "PNP0A03 eins\n");
    g_now += 250 * MS;
    EXPECT_EQ(db_lookup("PNP.DAT", "PNP0A03", out, sizeof out), 1);
    EXPECT_STREQ(out, "eins");
    EXPECT_EQ(db_lookup("PNP.DAT", "PNP0A03", out, sizeof out), 1);
    EXPECT_EQ(g_opens, 1);
    g_now += 250 * MS;
    cwd.write("PNP.DAT", "PNP0A03 zwei\n");  // same size, same inode
    g_mtime = g_ctime = g_now;
    EXPECT_EQ(db_lookup("PNP.DAT", "PNP0A03", out, sizeof out), 1);
    EXPECT_STREQ(out, "zwei");
}

// The Linux clock moved ahead by g_skew, so a stamp the file system gives
// now already looks that old.
int64_t g_skew;
int64_t skewed_clock() { return emu::host_clock_ns() + g_skew; }

// The file system clock may not tick between two steps of a test: each
// step gives the directory a modification time of its own, in the past.
void stamp_step(const std::string& dir, int step) {
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = 1000000000 + step;
    times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// Another spelling found once is remembered only while the directory stays
// unchanged: adding, renaming or removing a file shows at the next lookup,
// also when the directory's stamps are old enough to be trusted alone.
TEST(DbLookup, AgedDirectoryChangedBetweenLookups) {
    TempCwd cwd;
    g_skew = 250 * MS;
    static const emu::DosFileFake aged = {emu::host_fopen, emu::host_stat, emu::host_fstat, skewed_clock, nullptr, nullptr};
    emu::set_dos_file_fake(&aged);
    char out[32];
    cwd.write("other.txt", "x\n");
    stamp_step(cwd.dir, 1);
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 0);
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 0);
    cwd.write("mca.dat", "8EFE klein\n");
    stamp_step(cwd.dir, 2);
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 1);
    EXPECT_STREQ(out, "klein");
    std::filesystem::rename(cwd.dir + "/mca.dat", cwd.dir + "/Mca.Dat");
    stamp_step(cwd.dir, 3);
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 1);
    cwd.remove("Mca.Dat");
    stamp_step(cwd.dir, 4);
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 0);
    EXPECT_EQ(db_file_exists("MCA.DAT"), 0);
    emu::set_dos_file_fake(nullptr);
}

// ---- read errors and crowded files --------------------------------------

// A stream that hands out the first `good` bytes of its text, then fails.
struct FailingStream {
    std::string text;
    size_t pos, good;
};
size_t g_good_bytes;
const char FAILING_TEXT[] = "PNP0A03 eins\nPNP0C01 zwei\n";

ssize_t failing_read(void* cookie, char* buf, size_t n) {
    FailingStream* s = (FailingStream*)cookie;
    if (s->pos >= s->text.size()) return 0;
    if (s->pos >= s->good) {
        errno = EIO;
        return -1;
    }
    size_t k = std::min(n, s->good - s->pos);
    std::memcpy(buf, s->text.data() + s->pos, k);
    s->pos += k;
    return (ssize_t)k;
}

int failing_close(void* cookie) {
    delete (FailingStream*)cookie;
    return 0;
}

FILE* failing_open(const char*, const char*) {
    cookie_io_functions_t io = {failing_read, nullptr, nullptr, failing_close};
    return fopencookie(new FailingStream{FAILING_TEXT, 0, g_good_bytes}, "r", io);
}

int failing_stat(const char*, emu::HostFileStatus* st) {
    *st = emu::HostFileStatus{{DOS_FILE_REGULAR, sizeof FAILING_TEXT - 1}, 1, 1, NOW - 1000 * MS, NOW - 1000 * MS};
    return DOS_STAT_OK;
}

int failing_fstat(FILE*, emu::HostFileStatus* st) { return failing_stat(nullptr, st); }

// A read error makes the file unavailable for that lookup, and only for it.
TEST(DbLookup, ReadErrorMakesTheFileUnavailable) {
    static const emu::DosFileFake s = {failing_open, failing_stat, failing_fstat, test_clock, nullptr, nullptr};
    emu::set_dos_file_fake(&s);
    g_now = NOW;
    char out[32];
    for (size_t good : {(size_t)0, (size_t)5, sizeof FAILING_TEXT - 2}) {
        g_good_bytes = good;
        EXPECT_EQ(db_file_exists("PNP.DAT"), 0) << good;
        EXPECT_EQ(db_lookup("PNP.DAT", "PNP0A03", out, sizeof out), 0) << good;
        EXPECT_STREQ(out, "") << good;
    }
    g_good_bytes = sizeof FAILING_TEXT;
    EXPECT_EQ(db_file_exists("PNP.DAT"), 1);
    EXPECT_EQ(db_lookup("PNP.DAT", "PNP0C01", out, sizeof out), 1);
    EXPECT_STREQ(out, "zwei");
    emu::set_dos_file_fake(nullptr);
}

// Keys that crowd the index beyond its probe budget leave the file as the
// scan reads it: there, its first entries win, and an absent key is absent.
TEST(DbLookup, FileThatCrowdsTheIndexAnswersAsTheScan) {
    TempCwd cwd;
    cwd.write("PCI.DAT", many_keys(5000) + "K42 spaeter\nZZ ende\n");
    char out[32];
    emu::set_db_probe_budget(0);
    EXPECT_EQ(db_file_exists("PCI.DAT"), 1);
    const struct {
        const char* key;
        int found;
        const char* value;
    } cases[] = {{"K42", 1, "W42"}, {"k4999", 1, "W4999"}, {"ZZ", 1, "ende"}, {"K5000", 0, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(db_lookup("PCI.DAT", c.key, out, sizeof out), c.found) << c.key;
        EXPECT_STREQ(out, c.value) << c.key;
    }
    emu::set_db_probe_budget(8);
    EXPECT_EQ(db_lookup("PCI.DAT", "K42", out, sizeof out), 1);
    EXPECT_STREQ(out, "W42");
}

// The files made to be hard on an index (shared with the DOS index's check):
// the index answers every key as the scan does, also when its probe budget
// leaves it crowded.
TEST(DbLookup, HostileFilesAnswerAsTheScan) {
    TempCwd cwd;
    ASSERT_EQ(std::system(("python3 " ORVSCAN_SOURCE_DIR "/tests/support/hostile_dbs.py " + cwd.dir).c_str()), 0);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cwd.dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || name.substr(name.size() - 4) != ".DAT") continue;
        files++;
        std::string keys = testing_support::read_file(cwd.dir + "/" + name.substr(0, name.size() - 4) + ".KEY");
        for (size_t at = 0, lf; (lf = keys.find('\n', at)) != std::string::npos; at = lf + 1) {
            const std::string key = keys.substr(at, lf - at);
            char scanned[64], indexed[64];
            int want;
            {
                ScanMode scan(1);
                want = db_lookup(name.c_str(), key.c_str(), scanned, sizeof scanned);
            }
            for (uint32_t budget : {8u, 0u}) {
                emu::set_db_probe_budget(budget);
                EXPECT_EQ(db_file_exists(name.c_str()), 1) << name;
                EXPECT_EQ(db_lookup(name.c_str(), key.c_str(), indexed, sizeof indexed), want) << name << " " << key;
                EXPECT_STREQ(indexed, scanned) << name << " " << key;
            }
            emu::set_db_probe_budget(8);
        }
    }
    EXPECT_EQ(files, 5);
}

}  // namespace
