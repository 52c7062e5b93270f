// The name databases: line format, key rules, file names and a file that
// changes while the program runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "hwdb/db.h"
#include "hwdb/db_index.h"
#include "support/harness.h"

using testing_support::TempCwd;

namespace {

struct LineCase {
    const char* name;
    std::string file;
    const char* key;
    uint16_t out_size;
    int found;
    std::string value;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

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
    };
    // Once through the index of the file, once through the scan that files
    // too large to index get.
    for (long long limit : {DB_INDEX_LIMIT, -1LL}) {
        db_set_index_limit(limit);
        for (const LineCase& c : cases) {
            TempCwd cwd;
            cwd.write("TEST.DAT", c.file);
            char out[256];
            std::memset(out, '#', sizeof out);
            int r = db_lookup("TEST.DAT", c.key, out, c.out_size);
            EXPECT_EQ(r, c.found) << c.name << (limit < 0 ? " (scanned)" : "");
            EXPECT_EQ(std::string(out), c.value) << c.name << (limit < 0 ? " (scanned)" : "");
        }
    }
    db_set_index_limit(DB_INDEX_LIMIT);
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

// Once the file's stamps are old enough to be trusted alone, a change of
// them is what makes the next lookup read the file again.
TEST(DbLookup, AgedFileEditedBetweenLookups) {
    TempCwd cwd;
    char out[32];
    cwd.write("PNP.DAT", "PNP0A03 eins\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(db_lookup("PNP.DAT", "PNP0A03", out, sizeof out), 1);
    EXPECT_STREQ(out, "eins");
    EXPECT_EQ(db_lookup("PNP.DAT", "PNP0A03", out, sizeof out), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    cwd.write("PNP.DAT", "PNP0A03 zwei\n");
    EXPECT_EQ(db_lookup("PNP.DAT", "PNP0A03", out, sizeof out), 1);
    EXPECT_STREQ(out, "zwei");
}

// Another spelling found once is remembered only while the directory stays
// unchanged: adding, renaming or removing a file shows at the next lookup.
TEST(DbLookup, AgedDirectoryChangedBetweenLookups) {
    TempCwd cwd;
    char out[32];
    cwd.write("other.txt", "x\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 0);
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    cwd.write("mca.dat", "8EFE klein\n");
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 1);
    EXPECT_STREQ(out, "klein");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::filesystem::rename(cwd.dir + "/mca.dat", cwd.dir + "/Mca.Dat");
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    cwd.remove("Mca.Dat");
    EXPECT_EQ(db_lookup("MCA.DAT", "8EFE", out, sizeof out), 0);
    EXPECT_EQ(db_file_exists("MCA.DAT"), 0);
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

}  // namespace
