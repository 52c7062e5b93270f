// --db-dir: the name databases read from another folder than the current one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "emu/dos_files.h"
#include "hwdb/db.h"
#include "support/harness.h"

using testing_support::TempCwd;
using testing_support::TempDir;

namespace {

using Result = testing_support::ProgramRun;
using testing_support::run_program;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The names come from the folder given, in any letter case of the file name;
// a PCI.DAT in the current directory is not read.
TEST(DbDir, NamesComeFromTheFolderGiven) {
    TempCwd cwd;
    cwd.write("PCI.DAT", "V:8086 Hersteller im Arbeitsverzeichnis\nD:8086:1237 Ger\x84t im Arbeitsverzeichnis\n");
    TempDir db;
    db.write("pci.dat", "V:8086 Hersteller im Ordner\n");
    const std::string page = " --machine " + testing_support::bundled_profile("pci-64bit-bars") + " --show 4";

    Result r = run_program("--db-dir " + db.dir + page);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has(r.out, "Hersteller  : Hersteller im Ordner")) << r.out;
    EXPECT_FALSE(has(r.out, "Arbeitsverzeichnis")) << r.out;
    EXPECT_TRUE(has(r.out, "Adapter-Datenbank : Extern + integriert")) << r.out;

    // A folder without databases: the built-in names, even with one here.
    TempDir empty;
    r = run_program("--db-dir=" + empty.dir + page);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(has(r.out, "Arbeitsverzeichnis")) << r.out;
    EXPECT_TRUE(has(r.out, "Adapter-Datenbank : Interne Ersatzdaten")) << r.out;

    // Without the option the current directory serves, as on DOS.
    r = run_program(page);
    EXPECT_TRUE(has(r.out, "Hersteller  : Hersteller im Arbeitsverzeichnis")) << r.out;
}

TEST(DbDir, AFolderThatIsNotThereStopsTheProgram) {
    TempCwd cwd;
    cwd.write("PCI.DAT", "V:8086 x\n");
    const struct {
        std::string dir, reason;
    } rows[] = {
        {cwd.dir + "/fehlt", "no such directory"},
        {cwd.dir + "/PCI.DAT", "not a directory"},
        {cwd.dir + "/PCI.DAT/x", "no such directory"},
        {"''", ""},  // an empty value says what is needed, as for the other options
    };
    for (const auto& row : rows) {
        Result r = run_program("--show 4 --db-dir " + row.dir);
        EXPECT_EQ(r.status, 2) << row.dir;
        EXPECT_EQ(r.out, "") << row.dir;
        if (row.reason.empty())
            EXPECT_EQ(r.err, "orvscan: --db-dir needs a directory. Try 'orvscan --help'.\n");
        else
            EXPECT_EQ(r.err, "orvscan: --db-dir " + row.dir + ": " + row.reason + "\n") << row.dir;
    }
}

// In the program: every database name, and its status, follows the folder;
// the folder is named by its full path, so changing the current directory
// later does not move it.
TEST(DbDir, LookupsAndStatusFollowTheFolder) {
    TempDir db;
    db.write("MCA.DAT", "8EFE aus dem Ordner\n");
    TempCwd cwd;
    cwd.write("MCA.DAT", "8EFE von hier\n");
    cwd.write("CPU.DAT", "LEGACY:4 von hier\n");
    struct BackToTheCurrentDirectory {
        ~BackToTheCurrentDirectory() {
            std::string ignored;
            emu::set_database_dir("", ignored);
        }
    } back;
    std::string error;
    ASSERT_TRUE(emu::set_database_dir(std::filesystem::relative(db.dir).string(), error)) << error;
    char out[32];
    EXPECT_EQ(db_lookup_hex("MCA.DAT", 0x8EFE, out, sizeof out), 1);
    EXPECT_STREQ(out, "aus dem Ordner");
    EXPECT_EQ(db_file_exists("CPU.DAT"), 0);
    EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 0);
    {
        TempCwd elsewhere;
        EXPECT_EQ(db_lookup_hex("MCA.DAT", 0x8EFE, out, sizeof out), 1);
        EXPECT_STREQ(out, "aus dem Ordner");
    }
    ASSERT_TRUE(emu::set_database_dir("", error));
    EXPECT_EQ(db_lookup_hex("MCA.DAT", 0x8EFE, out, sizeof out), 1);
    EXPECT_STREQ(out, "von hier");
}

// The system's folder (where the package keeps a PCI.DAT made from pci.ids)
// serves each database the current directory lacks; the current directory
// keeps priority, and --db-dir replaces both.
TEST(DbDir, TheSystemFolderServesWhatTheCurrentDirectoryLacks) {
    TempDir system;
    system.write("PCI.DAT", "V:8086 aus dem Systemordner\n");
    system.write("MCA.DAT", "8EFE aus dem Systemordner\n");
    TempDir chosen;
    chosen.write("CPU.DAT", "LEGACY:4 aus dem Ordner\n");
    TempCwd cwd;
    cwd.write("mca.dat", "8EFE von hier\n");
    struct Reset {
        ~Reset() {
            std::string ignored;
            emu::set_system_database_dir("");
            emu::set_database_dir("", ignored);
        }
    } reset;
    emu::set_system_database_dir(system.dir);
    char out[32];
    EXPECT_EQ(db_lookup("PCI.DAT", "V:8086", out, sizeof out), 1);
    EXPECT_STREQ(out, "aus dem Systemordner");
    EXPECT_EQ(db_lookup_hex("MCA.DAT", 0x8EFE, out, sizeof out), 1);
    EXPECT_STREQ(out, "von hier");
    EXPECT_EQ(db_file_exists("PCI.DAT"), 1);
    EXPECT_EQ(db_file_exists("CPU.DAT"), 0);

    // A file that appears here later takes over at once.
    cwd.write("PCI.DAT", "V:8086 von hier\n");
    EXPECT_EQ(db_lookup("PCI.DAT", "V:8086", out, sizeof out), 1);
    EXPECT_STREQ(out, "von hier");
    cwd.remove("PCI.DAT");

    std::string error;
    ASSERT_TRUE(emu::set_database_dir(chosen.dir, error)) << error;
    EXPECT_EQ(db_file_exists("PCI.DAT"), 0);
    EXPECT_EQ(db_lookup("CPU.DAT", "LEGACY:4", out, sizeof out), 1);

    // A system folder that is not there serves nothing.
    ASSERT_TRUE(emu::set_database_dir("", error));
    emu::set_system_database_dir(system.dir + "/fehlt");
    EXPECT_EQ(db_file_exists("PCI.DAT"), 0);
}

// A database over the size limit counts as absent, as always, but now the
// run says so once on standard error and the JSON document says it too.
TEST(DbDir, AnOversizedDatabaseIsNamedOnce) {
    TempCwd cwd;
    cwd.write("PCI.DAT", "V:8086 zu gro\xE1\n" + std::string((4u << 20), '#'));
    const std::string profile = " --machine " + testing_support::bundled_profile("qemu-i440fx");
    Result page = run_program("--show 4" + profile);
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(page.err, "orvscan: PCI.DAT: larger than 4 MB, not read\n");
    EXPECT_TRUE(has(page.out, "Adapter-Datenbank : Interne Ersatzdaten")) << page.out;
    Result json = run_program("--json" + profile);
    EXPECT_EQ(json.err, page.err);
    EXPECT_TRUE(has(json.out, "\"PCI.DAT\": {\n      \"found\": false,\n      \"too_large\": true\n    }")) << json.out;
    EXPECT_TRUE(has(json.out, "\"CPU.DAT\": {\n      \"found\": false,\n      \"too_large\": false\n    }"));
}
