// Menu entry 9 end to end on the headless screen: the sequence of dialogs,
// the file it writes, and every row of the failure table. Existing files
// stay byte for byte as they were whenever nothing is written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "app/program.h"
#include "frontend/headless.h"
#include "report/report.h"
#include "sources/profile/profile.h"
#include "support/harness.h"
#include "support/screen_cells.h"

using testing_support::AttachedMachine;
using testing_support::read_file;
using testing_support::TempCwd;
using ui_test::row_text;

namespace {

const std::string F2 = std::string("\x00\x3C", 2);
const std::string F9 = std::string("\x00\x43", 2);

struct ReportRun : AttachedMachine {
    TempCwd cwd;
    explicit ReportRun(const char* profile = "dosbox") {
        profile::load_profile(testing_support::bundled_profile(profile), m);
    }
    // Runs the program until it ends or waits for a key the script lacks.
    bool run(const std::string& keys) {
        con.push_keys(keys);
        try {
            program_main();
            return true;
        } catch (const frontend::KeysExhausted&) {
            return false;
        }
    }
    std::string file(const std::string& name) const { return read_file(cwd.dir + "/" + name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(cwd.dir + "/" + name); }
    // Content rows 0.. of the page, trailing blanks cut.
    std::string page_row(int n) {
        std::string s = row_text(m, 3 + n);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

// The report that menu entry 9 writes, with the lines' DOS line ends.
std::string expected_file(const ReportRun&) {
    Snapshot s;
    gather_snapshot(s);
    std::string text = testing_support::report_text([&](FILE* f) { write_report_contents(f, s); });
    std::string dos;
    for (char c : text) {
        if (c == '\n') dos += '\r';
        dos += c;
    }
    return dos;
}

}  // namespace

TEST(ReportFlow, DefaultPathWritesReportTxtInTheCurrentDirectory) {
    ReportRun r;
    EXPECT_FALSE(r.run("9\r\r"));  // path accepted, DOS chosen; the page waits
    EXPECT_EQ(r.page_row(0), "");
    EXPECT_EQ(r.page_row(1), "Bericht erfolgreich gespeichert:");
    EXPECT_EQ(r.page_row(2), "REPORT.TXT");
    EXPECT_EQ(row_text(r.m, 23, 1, 26), "Beliebige Taste: Hauptmen\x81");
    std::string bytes = r.file("REPORT.TXT");
    EXPECT_EQ(bytes, expected_file(r));
    // every line ends in CR LF, and the file carries no date
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] == '\n') {
            ASSERT_GT(i, 0u);
            ASSERT_EQ(bytes[i - 1], '\r') << i;
        }
    }
    EXPECT_TRUE(r.run(" 0"));
}

TEST(ReportFlow, F9WithWindowsEncodingAndAnEditedPathKeptForTheNextTime) {
    {
        ReportRun r;
        std::filesystem::create_directory(r.cwd.dir + "/berichte");
        // F9 from the menu, a path into a directory in lower case, Windows
        EXPECT_FALSE(r.run(F9 + F2 + "berichte\\p3.txt\r2"));
        EXPECT_EQ(r.page_row(2), "berichte\\p3.txt");
        std::string want = expected_file(r);
        for (char& c : want)
            if ((uint8_t)c >= 0x80) c = (char)CP1252_FROM_CP850[(uint8_t)c - 0x80];
        EXPECT_EQ(r.file("berichte/p3.txt"), want);
        EXPECT_NE(want.find("\xDC"), std::string::npos);  // the Windows code page's umlauts are there
    }
    // The next time the dialog offers the path as edited, also after a cancel.
    for (int cancels : {1, 2}) {
        ReportRun r;
        std::string keys = "9" + F2 + "A.TXT\r\x1b" "9";
        if (cancels == 2) keys += "x\x1b" "9";
        EXPECT_FALSE(r.run(keys));
        EXPECT_EQ(row_text(r.m, 7, 3, 7), cancels == 1 ? "A.TXT  " : "A.TXTx ");
        EXPECT_FALSE(r.exists("A.TXT"));
    }
}

TEST(ReportFlow, FailureTable) {
    struct Case {
        const char* what;
        std::string path;  // typed after F2; empty: the default
        std::string after; // keys after the path's Enter
        const char* lines[4];
    } cases[] = {
        {"invalid path", "MY FILE.TXT", "\r",
         {"", "Ung\x81ltiger Pfad. Bitte DOS-8.3-Namen verwenden.", "Keine Platzhalter, Leerzeichen oder Ger\x84tenamen.", ""}},
        {"device name", "NUL.TXT", "\r",
         {"", "Ung\x81ltiger Pfad. Bitte DOS-8.3-Namen verwenden.", "Keine Platzhalter, Leerzeichen oder Ger\x84tenamen.", ""}},
        {"directory", "SUB", "\r", {"", "Das Ziel ist keine normale Datei.", "", ""}},
        {"overwrite declined", "OLD.TXT", "\rN", {"", "Speichern abgebrochen.", "", ""}},
        {"overwrite declined with Esc", "OLD.TXT", "\r\x1b", {"", "Speichern abgebrochen.", "", ""}},
        {"status query failed", "LOOP.TXT", "\r", {"", "Ziel konnte nicht gepr\x81" "ft werden:", "LOOP.TXT", ""}},
        {"missing directory", "FEHLT\\X.TXT", "\r",
         {"", "Datei konnte nicht angelegt werden:", "FEHLT\\X.TXT", "Laufwerk, Zielordner und Schreibschutz pr\x81" "fen."}},
        {"drive not ready", "A:\\X.TXT", "\r",
         {"", "Datei konnte nicht angelegt werden:", "A:\\X.TXT", "Laufwerk, Zielordner und Schreibschutz pr\x81" "fen."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportRun r;
        std::filesystem::create_directory(r.cwd.dir + "/SUB");
        r.cwd.write("OLD.TXT", "old bytes\n");
        ASSERT_EQ(symlink("LOOP.TXT", (r.cwd.dir + "/LOOP.TXT").c_str()), 0);
        EXPECT_FALSE(r.run("9" + F2 + c.path + "\r" + c.after));
        for (int i = 0; i < 4; i++) EXPECT_EQ(r.page_row(i), c.lines[i]) << i;
        EXPECT_EQ(row_text(r.m, 23, 1, 26), "Beliebige Taste: Hauptmen\x81");
        EXPECT_EQ(r.file("OLD.TXT"), "old bytes\n");
        EXPECT_TRUE(std::filesystem::is_directory(r.cwd.dir + "/SUB"));
        EXPECT_FALSE(r.exists("X.TXT"));
        EXPECT_TRUE(r.run(" 0"));  // back to the menu, then the end
    }
}

TEST(ReportFlow, OverwriteQuestionAndCancelledDialogs) {
    {
        ReportRun r;
        r.cwd.write("REPORT.TXT", "old");
        EXPECT_FALSE(r.run("9\r\r"));
        EXPECT_EQ(row_text(r.m, 5, 3, 24), "Datei existiert bereits:");
        EXPECT_EQ(row_text(r.m, 7, 3, 10), "REPORT.TXT");
        EXPECT_EQ(r.file("REPORT.TXT"), "old");
    }
    {
        ReportRun r;
        r.cwd.write("REPORT.TXT", "old");
        EXPECT_FALSE(r.run("9\r\rJ"));
        EXPECT_EQ(r.page_row(1), "Bericht erfolgreich gespeichert:");
        EXPECT_EQ(r.file("REPORT.TXT"), expected_file(r));
    }
    // Esc in either dialog goes straight back to the menu: no page, no key wait.
    for (const std::string& keys : {std::string("9\x1b"), std::string("9\r\x1b")}) {
        ReportRun r;
        r.cwd.write("REPORT.TXT", "old");
        EXPECT_TRUE(r.run(keys + "0"));
        EXPECT_EQ(r.file("REPORT.TXT"), "old");
        EXPECT_EQ(r.con.key_waits(), (int)keys.size() + 1);
    }
}

// A file-size limit stops the writing part-way: the page says so, and the
// disk holds what it held before: the old report as it was, or no file.
TEST(ReportFlow, WriteErrorLeavesTheOldReportAsItWas) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "over an old report" : "a new file");
        ReportRun r;
        if (old) r.cwd.write("REPORT.TXT", "old report\r\n");
        auto limited = [&r, old]() {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {1000, 1000};
            setrlimit(RLIMIT_FSIZE, &lim);
            bool waiting = !r.run(old ? "9\r\rJ" : "9\r\r");
            // Over an old report the page says plainly that it is unchanged.
            bool ok = waiting &&
                      (old ? r.page_row(1) == "Schreibfehler: Bericht nicht gespeichert." &&
                                 r.page_row(2) == "Die vorhandene Datei ist unver\x84ndert:" &&
                                 r.page_row(3) == "REPORT.TXT"
                           : r.page_row(1) == "Schreibfehler: Bericht ist eventuell unvollst\x84ndig!" &&
                                 r.page_row(2) == "REPORT.TXT") &&
                      (old ? r.file("REPORT.TXT") == "old report\r\n" : !r.exists("REPORT.TXT")) &&
                      std::distance(std::filesystem::directory_iterator(r.cwd.dir),
                                    std::filesystem::directory_iterator()) == (old ? 1 : 0);
            std::_Exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(limited(), ::testing::ExitedWithCode(0), "");
    }
}

// What stands at the report's name on the disk is never followed: a link
// swapped in while the overwrite question waits is replaced itself, and a
// link to nothing is no free name.
TEST(ReportFlow, LinksAtTheReportNameAreNeverFollowed) {
    struct SwapConsole : frontend::HeadlessConsole {
        std::function<void()> before_yes;
        uint16_t next_keystroke(emu::Machine& m) override {
            uint16_t k = HeadlessConsole::next_keystroke(m);
            if ((k & 0xFF) == 'J' && before_yes) before_yes();
            return k;
        }
    };
    {
        ReportRun r;
        SwapConsole con;
        r.m.console = &con;
        r.cwd.write("REPORT.TXT", "old");
        r.cwd.write("OTHER.TXT", "other");
        con.before_yes = [&r] {
            std::filesystem::remove(r.cwd.dir + "/REPORT.TXT");
            std::filesystem::create_symlink("OTHER.TXT", r.cwd.dir + "/REPORT.TXT");
        };
        con.push_keys("9\r\rJ");
        EXPECT_THROW(program_main(), frontend::KeysExhausted);
        EXPECT_EQ(r.page_row(1), "Bericht erfolgreich gespeichert:");
        EXPECT_EQ(r.file("OTHER.TXT"), "other");
        EXPECT_FALSE(std::filesystem::is_symlink(r.cwd.dir + "/REPORT.TXT"));
        EXPECT_EQ(r.file("REPORT.TXT"), expected_file(r));
        r.m.console = &r.con;
    }
    {
        ReportRun r;
        std::filesystem::create_symlink("GONE.TXT", r.cwd.dir + "/REPORT.TXT");
        EXPECT_FALSE(r.run("9\r\r"));
        EXPECT_EQ(r.page_row(1), "Das Ziel ist keine normale Datei.");
        EXPECT_FALSE(r.exists("GONE.TXT"));
        EXPECT_TRUE(std::filesystem::is_symlink(r.cwd.dir + "/REPORT.TXT"));
    }
}

// A read-only file or directory cannot take the report. Root may write
// anywhere, so the check runs as an ordinary user then.
TEST(ReportFlow, ReadOnlyTargets) {
    struct Case {
        const char* what;
        const char* path;
        const char* after;  // keys after the encoding's Enter
        const char* line2;
    } cases[] = {
        {"read-only file", "RO.TXT", "J", "RO.TXT"},
        {"read-only directory", "RODIR\\NEW.TXT", "", "RODIR\\NEW.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReportRun r;
        r.cwd.write("RO.TXT", "keep");
        std::filesystem::create_directory(r.cwd.dir + "/RODIR");
        chmod((r.cwd.dir + "/RO.TXT").c_str(), 0444);
        chmod((r.cwd.dir + "/RODIR").c_str(), 0555);
        chmod(r.cwd.dir.c_str(), 0755);
        auto as_user = [&r, &c]() {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
            bool waiting = !r.run("9" + F2 + c.path + "\r\r" + c.after);
            bool ok = waiting && r.page_row(1) == "Datei konnte nicht angelegt werden:" && r.page_row(2) == c.line2 &&
                      r.file("RO.TXT") == "keep" && !r.exists("RODIR/NEW.TXT");
            std::_Exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(as_user(), ::testing::ExitedWithCode(0), "");
        chmod((r.cwd.dir + "/RODIR").c_str(), 0755);
    }
}
