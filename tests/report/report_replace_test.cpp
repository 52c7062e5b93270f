// Putting a finished report in place of an old one: every file call of the
// replacement failing in turn (alone and two at once), the temporary names,
// two savers in one folder, file systems without RENAME_NOREPLACE, and the
// requests to end the run that arrive meanwhile. The old report is never
// lost, and the page names where each file is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/output_file.h"
#include "emu/dos_files.h"
#include "report/report.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

using testing_support::AttachedMachine;
using testing_support::read_file;
using testing_support::TempCwd;

namespace {

const std::string OLD = "old report\r\n";

// The file services of the Linux file system, with every call counted; the
// calls whose numbers are in g_fail fail. Writing the new report counts as
// one call of its own (its stream then writes to a full disk).
std::set<int> g_fail;
int g_calls = 0;
std::vector<std::string> g_log;
std::function<void(const std::string&)> g_before;  // runs before each call

bool failing(const std::string& what) {
    // The name databases the report's blocks look up are not its files.
    if (what.size() > 4 && what.compare(what.size() - 4, 4, ".DAT") == 0) return false;
    if (g_before) g_before(what);
    g_log.push_back(what);
    return g_fail.count(++g_calls) != 0;
}

FILE* counted_open(const char* path, const char* mode) {
    if (failing(std::string("open ") + mode + " " + path)) {
        errno = EACCES;
        return nullptr;
    }
    FILE* f = emu::host_fopen(path, mode);
    if (f && std::string(mode).find('x') != std::string::npos && failing("write")) {
        std::fclose(f);
        return std::fopen("/dev/full", "w");
    }
    return f;
}
int counted_stat(const char* path, emu::HostFileStatus* st) {
    return failing(std::string("stat ") + path) ? (int)DOS_STAT_FAILED : emu::host_stat(path, st);
}
int counted_remove(const char* path) { return failing(std::string("remove ") + path) ? -1 : emu::host_remove(path); }
int counted_rename(const char* from, const char* to) {
    return failing(std::string("rename ") + from + " " + to) ? -1 : emu::host_rename(from, to);
}
int64_t clock_zero(void) { return 0; }  // the databases' clock, unused here

const emu::DosFileFake COUNTED = {counted_open, counted_stat, emu::host_fstat, clock_zero, counted_remove, counted_rename};

struct Saver : AttachedMachine {
    TempCwd cwd;
    Snapshot s;
    std::string want;  // the new report's bytes
    Saver() {
        profile::load_profile(testing_support::bundled_profile("dosbox"), m);
        gather_snapshot(s);
        std::string text = testing_support::report_text([&](FILE* f) { write_report_contents(f, s); });
        for (char c : text) {
            if (c == '\n') want += '\r';
            want += c;
        }
        g_fail.clear();
        g_calls = 0;
        g_log.clear();
        g_before = nullptr;
        emu::set_dos_file_fake(&COUNTED);
    }
    ~Saver() {
        emu::set_dos_file_fake(nullptr);
        g_before = nullptr;
    }
    int save(const char* path, int encoding = 0) { return save_report(s, path, encoding, 1); }
    // The lines the program printed, the leading blank line dropped.
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::string o = out(), line;
        for (char c : o) {
            if (c == '\r') continue;
            if (c == '\n') {
                v.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        if (!line.empty()) v.push_back(line);
        if (!v.empty() && v[0].empty()) v.erase(v.begin());
        return v;
    }
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> f;
        for (const auto& e : std::filesystem::directory_iterator(cwd.dir))
            f[e.path().filename().string()] = read_file(e.path().string());
        return f;
    }
};

// The name a message puts after a line that starts with `label`, or "".
std::string named_after(const std::vector<std::string>& lines, const std::string& label) {
    for (size_t i = 0; i + 1 < lines.size(); i++)
        if (lines[i].rfind(label, 0) == 0) return lines[i + 1];
    return "";
}

}  // namespace

// The failing step and what the page says, from the old report's point of
// view: unchanged under its name, or where it went.
TEST(ReportReplace, EachFailingStepKeepsTheOldReportAndSaysWhereEachFileIs) {
    const std::string NOT_SAVED = "Schreibfehler: Bericht nicht gespeichert.";
    const std::string KEPT = "Die vorhandene Datei ist unver\x84ndert:";
    const std::string NOT_CREATED = "Datei konnte nicht angelegt werden:";
    const std::string CHECK = "Laufwerk, Zielordner und Schreibschutz pr\x81" "fen.";
    struct Case {
        const char* what;
        std::vector<std::string> fail;  // the calls that fail, by their log line
        int result;
        std::vector<std::string> lines;
        std::map<std::string, std::string> files;  // "new": the new report
    } cases[] = {
        {"the old file cannot be opened for writing", {"open r+b OLD.TXT"}, 0,
         {NOT_CREATED, "OLD.TXT", CHECK, KEPT, "OLD.TXT"}, {{"OLD.TXT", OLD}}},
        {"no temporary can be created (a full disk or root directory)", {"open wx ORVS0000.$$$"}, 0,
         {NOT_CREATED, "OLD.TXT", CHECK, KEPT, "OLD.TXT"}, {{"OLD.TXT", OLD}}},
        {"the new report cannot be written", {"write"}, 0, {NOT_SAVED, KEPT, "OLD.TXT"}, {{"OLD.TXT", OLD}}},
        {"the old file cannot be renamed aside", {"rename OLD.TXT ORVS0001.$$$"}, 0, {NOT_SAVED, KEPT, "OLD.TXT"},
         {{"OLD.TXT", OLD}}},
        {"the new report cannot take the name", {"rename ORVS0000.$$$ OLD.TXT"}, 0, {NOT_SAVED, KEPT, "OLD.TXT"},
         {{"OLD.TXT", OLD}}},
        {"the old copy cannot be deleted", {"remove ORVS0001.$$$"}, 1, {"Die alte Datei liegt unter:", "ORVS0001.$$$"},
         {{"OLD.TXT", "new"}, {"ORVS0001.$$$", OLD}}},
        {"neither the new name nor the way back", {"rename ORVS0000.$$$ OLD.TXT", "rename ORVS0001.$$$ OLD.TXT"}, 0,
         {NOT_SAVED, "Die alte Datei liegt unter:", "ORVS0001.$$$", "Der neue Bericht liegt unter:", "ORVS0000.$$$"},
         {{"ORVS0000.$$$", "new"}, {"ORVS0001.$$$", OLD}}},
        {"a write error and a temporary that stays", {"write", "remove ORVS0000.$$$"}, 0,
         {NOT_SAVED, KEPT, "OLD.TXT", "Der neue Bericht liegt unter:", "ORVS0000.$$$"},
         {{"OLD.TXT", OLD}, {"ORVS0000.$$$", ""}}},
    };
    // The calls of a run that succeeds, to find each case's numbers.
    std::vector<std::string> clean;
    {
        Saver r;
        r.cwd.write("OLD.TXT", OLD);
        ASSERT_EQ(r.save("OLD.TXT"), 1);
        clean = g_log;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The later failures are numbered in the run they happen in: the
        // log of a run with the earlier failures tells where they are.
        std::set<int> numbers;
        for (const std::string& call : c.fail) {
            std::vector<std::string> log = clean;
            if (!numbers.empty()) {
                Saver probe;
                probe.cwd.write("OLD.TXT", OLD);
                g_fail = numbers;
                probe.save("OLD.TXT");
                log = g_log;
            }
            size_t i = 0;
            while (i < log.size() && log[i] != call) i++;
            ASSERT_LT(i, log.size()) << call;
            numbers.insert((int)i + 1);
        }
        Saver r;
        r.cwd.write("OLD.TXT", OLD);
        g_fail = numbers;
        EXPECT_EQ(r.save("OLD.TXT"), c.result);
        EXPECT_EQ(r.lines(), c.lines);
        std::map<std::string, std::string> want = c.files;
        for (auto& [name, bytes] : want)
            if (bytes == "new") bytes = r.want;
        EXPECT_EQ(r.files(), want);
    }
}

// Every call of the replacement fails in turn, alone and with any later
// one: the old report is still there, under its name after one failure;
// every other file is the new report or named on the page as what it is.
TEST(ReportReplace, EveryCallFailingInTurn) {
    for (int encoding : {0, 1}) {
        for (bool old : {true, false}) {
            SCOPED_TRACE(std::string(old ? "over an old report" : "a new file") + (encoding ? ", code page 1252" : ""));
            int calls;
            std::string new_bytes, new850;
            {
                Saver r;
                ASSERT_EQ(r.save("OLD.TXT"), 1);
                new850 = r.files()["OLD.TXT"];
            }
            {
                Saver r;
                if (old) r.cwd.write("OLD.TXT", OLD);
                ASSERT_EQ(r.save("OLD.TXT", encoding), 1);
                calls = g_calls;
                new_bytes = r.files()["OLD.TXT"];
            }
            for (int a = 1; a <= calls; a++) {
                for (int b = a; b <= calls + 2; b++) {
                    SCOPED_TRACE("calls " + std::to_string(a) + " and " + std::to_string(b));
                    Saver r;
                    if (old) r.cwd.write("OLD.TXT", OLD);
                    g_fail = {a, b};
                    int ok = r.save("OLD.TXT", encoding);
                    std::vector<std::string> lines = r.lines();
                    std::map<std::string, std::string> files = r.files();
                    if (ok) {
                        EXPECT_EQ(files["OLD.TXT"], new_bytes);
                    }
                    if (a == b && old) {
                        ASSERT_TRUE(files.count("OLD.TXT"));
                        EXPECT_TRUE(files["OLD.TXT"] == OLD || files["OLD.TXT"] == new_bytes);
                    }
                    if (!ok && files.count("OLD.TXT")) {
                        EXPECT_EQ(files["OLD.TXT"], old ? OLD : "(none)");
                    }
                    bool old_somewhere = !old;
                    for (const auto& [name, bytes] : files) {
                        if (name == "OLD.TXT") {
                            old_somewhere = old_somewhere || bytes == OLD;
                            continue;
                        }
                        // Only what the page names stays beside it.
                        if (named_after(lines, "Die alte Datei") == name) {
                            EXPECT_EQ(bytes, OLD) << name;
                            old_somewhere = true;
                        } else {
                            // the new report, complete or as far as it got
                            EXPECT_EQ(named_after(lines, "Der neue Bericht"), name) << name;
                            EXPECT_TRUE(new_bytes.rfind(bytes, 0) == 0 || new850.rfind(bytes, 0) == 0) << name;
                        }
                    }
                    EXPECT_TRUE(old_somewhere);
                    if (!ok) {
                        EXPECT_FALSE(lines.empty());
                    }
                }
            }
        }
    }
}

// A temporary never takes the target's name, names that exist are skipped
// (and left alone), and no number of leftovers stops a report.
TEST(ReportReplace, TemporaryNamesAvoidTheTargetAndLeftovers) {
    {
        Saver r;
        r.cwd.write("ORVS0000.$$$", OLD);  // the first temporary name
        EXPECT_EQ(r.save("ORVS0000.$$$"), 1);
        EXPECT_EQ(r.files(), (std::map<std::string, std::string>{{"ORVS0000.$$$", r.want}}));
    }
    {
        Saver r;
        r.cwd.write("orvsc000.$$$", OLD);  // a valid 8.3 name like any other
        EXPECT_EQ(r.save("ORVSC000.$$$"), 1);
        // the new report takes the name as typed
        EXPECT_EQ(r.files(), (std::map<std::string, std::string>{{"ORVSC000.$$$", r.want}}));
    }
    {
        Saver r;
        std::map<std::string, std::string> leftovers;
        for (int n = 0; n < 1000; n++) {
            char name[16];
            std::snprintf(name, sizeof name, "ORVSC%03d.$$$", n);  // an older naming
            leftovers[name] = "x";
            std::snprintf(name, sizeof name, "ORVS%04d.$$$", n);
            leftovers[name] = "y";
        }
        std::filesystem::create_directory(r.cwd.dir + "/ORVS1000.$$$");  // a folder of that name
        for (const auto& [name, bytes] : leftovers) r.cwd.write(name, bytes);
        r.cwd.write("OLD.TXT", OLD);
        EXPECT_EQ(r.save("OLD.TXT"), 1);
        std::map<std::string, std::string> want = leftovers;
        want["OLD.TXT"] = r.want;
        want["ORVS1000.$$$"] = "";
        EXPECT_EQ(r.files(), want);
    }
}

// Two savers in one folder: the name the other one took between our look
// and our create is not shared; ours goes to the next name.
TEST(ReportReplace, ASecondSaverNeverSharesTheTemporary) {
    Saver r;
    r.cwd.write("OLD.TXT", OLD);
    g_before = [&r](const std::string& call) {
        if (call == "open wx ORVS0000.$$$") r.cwd.write("ORVS0000.$$$", "the other saver's report");
    };
    EXPECT_EQ(r.save("OLD.TXT"), 1);
    EXPECT_EQ(r.files(),
              (std::map<std::string, std::string>{{"OLD.TXT", r.want}, {"ORVS0000.$$$", "the other saver's report"}}));
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "open wx ORVS0001.$$$"), g_log.end());
}

// On a file system that refuses RENAME_NOREPLACE (EINVAL) the renames still
// never replace a file, and the report and the script outputs are saved.
TEST(ReportReplace, FileSystemWithoutRenameNoReplace) {
    emu::set_rename_noreplace_refused(true);
    {
        TempCwd cwd;
        cwd.write("A", "a");
        cwd.write("B", "b");
        EXPECT_EQ(emu::rename_noreplace("A", "B"), -1);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(emu::rename_noreplace("A", "C"), 0);
        EXPECT_EQ(read_file("B") + read_file("C"), "ba");
        EXPECT_FALSE(std::filesystem::exists("A"));
        std::string error;
        EXPECT_TRUE(cli::write_output_file("NEW.JSON", "{}", false, error)) << error;
        EXPECT_EQ(read_file("NEW.JSON"), "{}");
    }
    for (bool old : {true, false}) {
        Saver r;
        if (old) r.cwd.write("OLD.TXT", OLD);
        EXPECT_EQ(r.save("OLD.TXT"), 1);
        EXPECT_EQ(r.files(), (std::map<std::string, std::string>{{"OLD.TXT", r.want}}));
    }
    emu::set_rename_noreplace_refused(false);
}

namespace {

// An NTFS image mounted with ntfs-3g in a folder of its own, unmounted at the end.
struct NtfsMount {
    testing_support::TempDir dir;
    std::string mount, why_not;
    NtfsMount() {
        mount = dir.dir + "/m";
        std::filesystem::create_directory(mount);
        if (geteuid() != 0) why_not = "mounting needs root";
        else if (access("/dev/fuse", R_OK | W_OK) != 0) why_not = "no /dev/fuse";
        else if (std::system("command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null") != 0)
            why_not = "mkntfs and ntfs-3g are not installed";
        else if (std::system(("truncate -s 8M '" + dir.dir + "/img' && mkntfs -F -Q -q '" + dir.dir +
                              "/img' >/dev/null 2>&1 && ntfs-3g '" + dir.dir + "/img' '" + mount + "' 2>/dev/null")
                                 .c_str()) != 0)
            why_not = "ntfs-3g could not mount an image here";
    }
    ~NtfsMount() {
        if (why_not.empty()) {
            if (chdir("/") != 0) return;
            if (std::system(("umount '" + mount + "' 2>/dev/null || fusermount -u '" + mount + "'").c_str()) != 0)
                ADD_FAILURE() << "could not unmount " << mount;
        }
    }
};

}  // namespace

TEST(ReportReplace, OnAnNtfs3gMount) {
    NtfsMount ntfs;
    if (!ntfs.why_not.empty()) GTEST_SKIP() << ntfs.why_not;
    Saver r;
    ASSERT_EQ(chdir(ntfs.mount.c_str()), 0);
    std::filesystem::create_directory("DIR");
    std::ofstream("DIR/OLD.TXT") << "old report\r\n";
    EXPECT_EQ(r.save("DIR\\OLD.TXT"), 1);  // over an old file
    EXPECT_EQ(r.save("DIR\\NEW.TXT"), 1);  // a new file
    EXPECT_EQ(read_file("DIR/OLD.TXT"), r.want);
    EXPECT_EQ(read_file("DIR/NEW.TXT"), r.want);
    std::string error;
    EXPECT_TRUE(cli::write_output_file("DIR/NEW.JSON", "{}", false, error)) << error;
    EXPECT_FALSE(cli::write_output_file("DIR/NEW.JSON", "[]", false, error));
    EXPECT_EQ(read_file("DIR/NEW.JSON"), "{}");
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("DIR")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"NEW.JSON", "NEW.TXT", "OLD.TXT"}));
    ASSERT_EQ(chdir(r.cwd.dir.c_str()), 0);
}

// A request to end the run (SIGTERM here) while menu entry 9 replaces a
// report waits until the files are settled, then ends the run: before the
// renames the new report is given up, during them it is finished.
TEST(ReportReplace, EndRequestsWaitForTheReplacement) {
    struct Case {
        const char* what;
        const char* at;  // the call before which the request comes
        bool new_report;
    } cases[] = {
        {"while writing", "write", false},
        {"between the renames", "rename ORVS0000.$$$ OLD.TXT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Saver r;
        r.cwd.write("OLD.TXT", OLD);
        std::string at = c.at;
        g_before = [at](const std::string& call) {
            if (call == at) std::raise(SIGTERM);
        };
        EXPECT_EXIT(
            {
                std::signal(SIGTERM, SIG_DFL);
                r.con.push_keys("J");  // the overwrite question
                save_report(r.s, "OLD.TXT", 0, 0);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGTERM), "");
        EXPECT_EQ(r.files(), (std::map<std::string, std::string>{{"OLD.TXT", c.new_report ? r.want : OLD}}));
    }
}

// A break that ends the run before any call of the replacement (as DOS's
// Ctrl-Break handler does through dos_discard_temporary) leaves the old
// report under its name, or the new one once it had the name, and nothing
// else of the program's; a leftover of someone else's is not touched.
TEST(ReportReplace, ABreakAtAnyCallIsPutRight) {
    int calls;
    {
        Saver r;
        r.cwd.write("OLD.TXT", OLD);
        ASSERT_EQ(r.save("OLD.TXT"), 1);
        calls = g_calls;
    }
    for (int n = 1; n <= calls; n++) {
        SCOPED_TRACE("break before call " + std::to_string(n));
        Saver r;
        r.cwd.write("OLD.TXT", OLD);
        r.cwd.write("ORVS0001.$$$", "someone else's");  // a name the aside skips
        std::string before;
        EXPECT_EXIT(
            {
                g_before = [n](const std::string&) {
                    if (g_calls + 1 != n) return;
                    g_before = nullptr;
                    report_undo_unfinished();
                    report_undo_unfinished();  // a second break changes nothing
                    std::_Exit(0);
                };
                r.save("OLD.TXT");
                std::_Exit(1);
            },
            ::testing::ExitedWithCode(0), "");
        std::map<std::string, std::string> files = r.files();
        EXPECT_EQ(files["ORVS0001.$$$"], "someone else's");
        files.erase("ORVS0001.$$$");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files["OLD.TXT"] == OLD || files["OLD.TXT"] == r.want);
    }
}
