// The real terminal front end, driven through tmux: the menu as a person
// sees it, keys (Alt, the keypad, Ctrl-Z and fg), a resize, a section page,
// and a clean terminal after the end, with and without an alternate screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "emu/cp850.h"
#include "support/harness.h"

namespace {

using testing_support::command_output;

struct Tmux {
    // One server per session: a new one never meets the last one shutting down.
    static inline int sessions = 0;
    std::string sock = "orvscan-test-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
    std::string tmux = "tmux -u -f /dev/null -L " + sock;
    explicit Tmux(int cols, int rows, const std::string& term = "tmux-256color") {
        std::string shell = "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=" + term + " LANG=C.UTF-8 PS1='PROMPT> ' sh";
        std::system((tmux + " new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " \"" +
                     shell + "\"")
                        .c_str());
    }
    ~Tmux() { std::system((tmux + " kill-server 2>/dev/null").c_str()); }
    void keys(const std::string& k) { std::system((tmux + " send-keys -t t " + k).c_str()); }
    void resize(int cols, int rows) {
        std::system((tmux + " resize-window -t t -x " + std::to_string(cols) + " -y " + std::to_string(rows)).c_str());
    }
    std::string screen() { return command_output(tmux + " capture-pane -p -J -t t"); }
    // The newest process the pane's shell started: the program it runs, and
    // never one of another test's panes.
    std::string program_pid() {
        const std::string shell = command_output(tmux + " list-panes -t t -F '#{pane_pid}'");
        return command_output("pgrep -n -P " + shell.substr(0, shell.find('\n')));
    }
    bool wait_for(const std::function<bool(const std::string&)>& ok, std::string* last = nullptr) {
        for (int i = 0; i < 200; i++) {
            std::string s = screen();
            if (last) *last = s;
            if (ok(s)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    bool wait_text(const std::string& text, std::string* last = nullptr) {
        return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; }, last);
    }
};

bool has(const std::string& s, const std::string& t) { return s.find(t) != std::string::npos; }

// The screen's lines without their trailing blanks (as tmux captures them).
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        v.push_back(l);
    }
    return v;
}

// Every line of the main menu (the entry highlight aside), in UTF-8.
std::vector<std::string> main_menu(const std::string& design) {
    auto row = [](std::initializer_list<std::pair<int, std::string>> parts, char fill = ' ', bool frame = false) {
        std::string r(80, fill);
        for (const auto& p : parts) r.replace((size_t)p.first, p.second.size(), p.second);
        if (frame) r[0] = r[79] = '\xB3';
        return r;
    };
    std::vector<std::string> m(25);
    m[0] = row({{1, "Orvendal Labs  /  ORVSCAN"}, {47, "1.1 DE  |  DOS"}});
    m[1] = row({{1, "Hardware-Analyse  /  Hardwareeinstellungen bleiben unver\x84ndert"}});
    m[2] = row({});
    m[3] = row({{3, " HAUPTMEN\x9A "}}, '\xC4');
    const char* entries[10] = {"1  System / BIOS / DMI", "2  Prozessor / FPU",     "3  Arbeitsspeicher",
                               "4  PCI / Bus",           "5  ISA / Plug and Play", "6  Anschl\x81sse / Legacy",
                               "7  Micro Channel / MCA", "8  Diagnose",            "9  TXT-Bericht speichern",
                               "0  Beenden"};
    const std::pair<int, std::string> right[] = {
        {6, "ORVENDAL HARDWARE PROBE"},   {8, "CPU  RAM  BIOS  DMI"},  {9, "PCI  ISA  PnP  MCA"},
        {12, "Basis: DOS Release 1.1"},   {14, "Hardwareanalyse: NUR LESEN"},
        {16, "Bericht: Speicherort mit F9"}, {18, design}};
    for (int r = 4; r <= 21; r++) m[r] = row({}, ' ', true);
    for (int i = 0; i < 10; i++) m[5 + i].replace(4, std::string(entries[i]).size(), entries[i]);
    for (const auto& p : right) m[p.first].replace(44, p.second.size(), p.second);
    const std::string hint = "Ziffern starten die gew\x84hlte Funktion direkt.";
    m[19].replace(3, hint.size(), hint);
    m[22] = row({}, '\xC4');
    m[23] = row({{1, "F1 Hilfe   F2 Design   F9 Bericht   F10 Ende"}});
    m[24] = row({{1, "Auf/Ab Auswahl  |  Enter \x99" "ffnen  |  Esc Ende"}});
    for (std::string& l : m) {
        l = emu::cp850_to_utf8(l.data(), l.size());
        while (!l.empty() && l.back() == ' ') l.pop_back();
    }
    return m;
}

bool shows_menu(const std::string& screen, const std::vector<std::string>& menu) {
    std::vector<std::string> got = lines_of(screen);
    if (got.size() < menu.size()) return false;
    for (size_t i = 0; i < menu.size(); i++)
        if (got[i] != menu[i]) return false;
    return true;
}

// A section page, not the menu.
bool shows_page(const std::string& x) {
    return has(x, "HARDWARE-INFORMATIONEN / NUR LESEN") && !has(x, "HAUPTMEN\xC3\x9C");
}

void need_tmux() {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
}

}  // namespace

std::string launch(const std::string& env = "") {
    return "'" + env + ORVSCAN_BINARY + " --machine " + ORVSCAN_SOURCE_DIR + "/profiles/qemu-i440fx' Enter";
}

TEST(Terminal, MenuKeysPageAndCleanExit) {
    need_tmux();
    Tmux t(80, 25);
    std::string s;
    ASSERT_TRUE(t.wait_text("PROMPT>", &s)) << s;
    // A long wait after Esc, so that a busy machine cannot stretch the slow
    // link below beyond it.
    t.keys(launch("ESCDELAY=1000 "));

    // The terminal may show a screen half drawn: every check waits for its text.
    const std::vector<std::string> dark = main_menu("Design: Orvendal Dark");
    ASSERT_TRUE(t.wait_for([&](const std::string& x) { return shows_menu(x, dark); }, &s)) << s;

    t.keys("F2");
    EXPECT_TRUE(t.wait_text("Design: Standard DOS", &s)) << s;
    // The help is one box: nothing of the menu stays beside its lines.
    t.keys("F1");
    const std::string help[3] = {"1-8 Anzeigen | 9 Bericht schreiben | 0 Beenden", "Zeichensatz: ä ö ü Ä Ö Ü ß",
                                 "Weiter mit beliebiger Taste"};
    EXPECT_TRUE(t.wait_for(
        [&](const std::string& x) {
            std::vector<std::string> l = lines_of(x);
            if (l.size() < 21) return false;
            for (int i = 0; i < 3; i++) {
                size_t width = help[i].size() - (i == 1 ? 7 : 0);  // the umlauts take two bytes each
                if (l[18 + i] != "│  " + help[i] + std::string(76 - width, ' ') + "│") return false;
            }
            return true;
        },
        &s))
        << s;
    t.keys("Space");
    EXPECT_TRUE(t.wait_for([](const std::string& x) { return !has(x, "Zeichensatz"); }, &s)) << s;

    // Alt+a is no key of the menu; keypad Enter opens the highlighted entry.
    t.keys("M-a KPEnter");
    ASSERT_TRUE(t.wait_for([](const std::string& x) { return shows_page(x) && has(x, "SYSTEMINFORMATIONEN"); }, &s))
        << s;
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("HAUPTMENÜ", &s)) << s;

    // After Ctrl-Z and fg the first cursor key is a cursor key.
    t.keys("C-z");
    ASSERT_TRUE(t.wait_text("Stopped", &s)) << s;
    t.keys("fg Enter");
    ASSERT_TRUE(t.wait_text("HAUPTMENÜ", &s)) << s;
    t.keys("Down Enter");
    ASSERT_TRUE(t.wait_for([](const std::string& x) { return shows_page(x) && has(x, "CPU-INFORMATIONEN"); }, &s))
        << s;
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("HAUPTMENÜ", &s)) << s;

    // Too small: one line says so. Back to 80x25: every cell is right again.
    t.resize(60, 20);
    EXPECT_TRUE(t.wait_text("Terminal 60x20: ORVSCAN needs at least 80x25", &s)) << s;
    t.resize(80, 25);
    const std::vector<std::string> standard = main_menu("Design: Standard DOS");
    EXPECT_TRUE(t.wait_for([&](const std::string& x) { return shows_menu(x, standard); }, &s)) << s;

    // A slow link: Esc, a pause far longer than one packet takes, then the rest of Down.
    t.keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.keys("O B Enter");
    ASSERT_TRUE(t.wait_for([](const std::string& x) { return shows_page(x) && has(x, "SPEICHERINFORMATIONEN"); },
                           &s))
        << s;
    t.keys("x");
    ASSERT_TRUE(t.wait_text("HAUPTMENÜ", &s)) << s;

    t.keys("Escape");
    // Standard output was the terminal too: the exit message comes after the screen is given back.
    EXPECT_TRUE(t.wait_for(
        [](const std::string& x) {
            return has(x, "\nOrvendal Hardware Probe wird beendet.\nPROMPT>") && !has(x, "HAUPTMEN") &&
                   !has(x, "│") && !has(x, "───");
        },
        &s))
        << s;
}

// The pages say "DOS" either way: the window title says whether this Linux
// machine or a profile is shown, where terminfo has a status line for it,
// and is cleared again at the end. xterm's entries have none: nothing is sent.
TEST(Terminal, WindowTitleNamesTheMachine) {
    need_tmux();
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const struct {
        std::string term, args, title;
    } cases[] = {
        {"tmux-256color", " --machine " ORVSCAN_SOURCE_DIR "/profiles/qemu-i440fx",
         "ORVSCAN \xE2\x80\x93 Profil " ORVSCAN_SOURCE_DIR "/profiles/qemu-i440fx"},
        {"tmux-256color", "", std::string("ORVSCAN \xE2\x80\x93 Linux-Host ") + host},
        {"xterm-256color", "", ""},
    };
    for (const auto& c : cases) {
        Tmux t(80, 25, c.term);
        auto title = [&] { return command_output(t.tmux + " display -p -t t '#{pane_title}'"); };
        std::string s;
        ASSERT_TRUE(t.wait_text("PROMPT>", &s)) << s;
        t.keys("'" + std::string(ORVSCAN_BINARY) + c.args + "' Enter");
        ASSERT_TRUE(t.wait_text("HAUPTMEN\xC3\x9C", &s)) << s;
        if (c.title.empty()) {
            EXPECT_FALSE(has(title(), "ORVSCAN")) << c.term << ": " << title();
        } else {
            EXPECT_EQ(title(), c.title + "\n") << c.term;
        }
        t.keys("Escape");
        ASSERT_TRUE(t.wait_text("beendet", &s)) << s;
        EXPECT_FALSE(has(title(), "ORVSCAN")) << c.term << ": " << title();
    }
}

TEST(Terminal, CleanExitWithoutAlternateScreen) {
    // The Linux console has no alternate screen: the menu is cleared at the
    // end and the exit message starts at the top.
    need_tmux();
    Tmux t(80, 25, "linux");
    std::string s;
    ASSERT_TRUE(t.wait_text("PROMPT>", &s)) << s;
    t.keys(launch());
    const std::vector<std::string> dark = main_menu("Design: Orvendal Dark");
    ASSERT_TRUE(t.wait_for([&](const std::string& x) { return shows_menu(x, dark); }, &s)) << s;
    t.keys("Escape");
    EXPECT_TRUE(t.wait_for(
        [](const std::string& x) {
            std::vector<std::string> l = lines_of(x);
            if (l.size() < 3 || l[0] != "" || l[1] != "Orvendal Hardware Probe wird beendet." || l[2] != "PROMPT>")
                return false;
            for (size_t i = 3; i < l.size(); i++)
                if (!l[i].empty()) return false;
            return true;
        },
        &s))
        << s;
}

TEST(Terminal, SmallTerminalIsRefused) {
    need_tmux();
    Tmux t(60, 20);
    std::string s;
    ASSERT_TRUE(t.wait_text("PROMPT>", &s)) << s;
    t.keys(std::string("'") + ORVSCAN_BINARY + "; echo rc=$?' Enter");
    ASSERT_TRUE(t.wait_text("\nrc=", &s)) << s;
    EXPECT_TRUE(has(s, "needs at least 80x25")) << s;
    EXPECT_TRUE(has(s, "rc=1")) << s;
}

// An abort (a failed allocation deep inside, say) still gives the terminal
// back: the shell's screen returns, with the cursor and the keyboard modes.
// Any signal whose default ends the program gives the terminal back first,
// faults included; the status is still the signal's.
TEST(Terminal, FatalSignalsGiveTheTerminalBack) {
    need_tmux();
    std::vector<std::pair<const char*, int>> signals = {{"ABRT", 134}, {"USR1", 138}, {"XCPU", 152}};
    // Under AddressSanitizer a fault is the sanitizer's to report.
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
    signals.push_back({"SEGV", 139});
#endif
#elif !defined(__SANITIZE_ADDRESS__)
    signals.push_back({"SEGV", 139});
#endif
    for (const auto& [sig, code] : signals) {
        SCOPED_TRACE(sig);
        Tmux t(80, 25);
        std::string s;
        ASSERT_TRUE(t.wait_text("PROMPT>", &s)) << s;
        t.keys("'echo before' Enter");
        ASSERT_TRUE(t.wait_text("before", &s)) << s;
        t.keys("'" + std::string(ORVSCAN_BINARY) + " --machine " + ORVSCAN_SOURCE_DIR +
               "/profiles/dosbox; echo status=$?' Enter");
        const std::vector<std::string> dark = main_menu("Design: Orvendal Dark");
        ASSERT_TRUE(t.wait_for([&](const std::string& x) { return shows_menu(x, dark); }, &s)) << s;
        std::string pid = t.program_pid();
        ASSERT_FALSE(pid.empty());
        std::system(("kill -" + std::string(sig) + " " + pid).c_str());
        ASSERT_TRUE(t.wait_text("status=" + std::to_string(code), &s)) << s;
        EXPECT_TRUE(has(s, "before")) << s;  // the shell's own screen is back
        EXPECT_FALSE(has(s, "HAUPTMEN")) << s;
        t.keys("'echo typed' Enter");  // the keyboard echoes again
        EXPECT_TRUE(t.wait_text("echo typed", &s)) << s;
    }
}

// Past a file-size limit, menu entry 9 reports a write error and keeps the
// old report; the program goes on and ends normally.
TEST(Terminal, FileSizeLimitFailsTheReportWithoutEndingTheProgram) {
    need_tmux();
    testing_support::TempDir dir;
    dir.write("R.TXT", "old\r\n");
    Tmux t(80, 25);
    std::string s;
    ASSERT_TRUE(t.wait_text("PROMPT>", &s)) << s;
    t.keys("'cd " + dir.dir + " && ulimit -f 8 && " + ORVSCAN_BINARY + " --machine " + ORVSCAN_SOURCE_DIR +
           "/profiles/dosbox; echo status=$?' Enter");
    ASSERT_TRUE(t.wait_text("HAUPTMEN", &s)) << s;
    t.keys("9 F2 R.TXT Enter Enter");
    ASSERT_TRUE(t.wait_text("Datei existiert bereits", &s)) << s;
    t.keys("J");
    ASSERT_TRUE(t.wait_text("Schreibfehler: Bericht nicht gespeichert.", &s)) << s;
    EXPECT_TRUE(t.wait_text("Die vorhandene Datei ist unver\xC3\xA4ndert:", &s)) << s;
    t.keys("Space 0");
    ASSERT_TRUE(t.wait_text("status=0", &s)) << s;
    EXPECT_EQ(testing_support::read_file(dir.dir + "/R.TXT"), "old\r\n");
}
