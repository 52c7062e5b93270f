// The real terminal front end, driven through tmux: the menu as a person
// sees it, keys, a section page, and a clean terminal after the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "support/harness.h"

namespace {

using testing_support::command_output;

struct Tmux {
    std::string sock = "orvscan-test-" + std::to_string(getpid());
    std::string tmux = "tmux -u -f /dev/null -L " + sock;
    explicit Tmux(int cols, int rows) {
        std::string shell = "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=tmux-256color LANG=C.UTF-8 PS1='PROMPT> ' sh";
        std::system((tmux + " new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " \"" +
                     shell + "\"")
                        .c_str());
    }
    ~Tmux() { std::system((tmux + " kill-server 2>/dev/null").c_str()); }
    void keys(const std::string& k) { std::system((tmux + " send-keys -t t " + k).c_str()); }
    std::string screen() { return command_output(tmux + " capture-pane -p -J -t t"); }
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

void need_tmux() {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
}

}  // namespace

TEST(Terminal, MenuKeysPageAndCleanExit) {
    need_tmux();
    Tmux t(80, 25);
    std::string s;
    ASSERT_TRUE(t.wait_text("PROMPT>", &s)) << s;
    t.keys(std::string("'") + ORVSCAN_BINARY + " --machine " + ORVSCAN_SOURCE_DIR + "/profiles/qemu-i440fx' Enter");

    // The terminal may show a screen half drawn: every check waits for its text.
    ASSERT_TRUE(t.wait_text("HAUPTMENÜ", &s)) << s;
    for (const char* text : {"6  Anschlüsse / Legacy", "unverändert", "Enter Öffnen", "───",
                             "│   1  System / BIOS / DMI", "Design: Orvendal Dark"})
        EXPECT_TRUE(t.wait_text(text, &s)) << text << "\n" << s;

    t.keys("F2");
    EXPECT_TRUE(t.wait_text("Design: Standard DOS", &s)) << s;
    t.keys("F1");
    EXPECT_TRUE(t.wait_text("Zeichensatz: ä ö ü Ä Ö Ü ß", &s)) << s;
    t.keys("Space");
    EXPECT_TRUE(t.wait_for([](const std::string& x) { return !has(x, "Zeichensatz"); }, &s)) << s;

    // A section page opens, holds its last page, and a key brings the menu back.
    t.keys("8");
    ASSERT_TRUE(t.wait_for(
        [](const std::string& x) {
            return has(x, "Beliebige Taste: Hauptmenü") && has(x, "HARDWARE-INFORMATIONEN / NUR LESEN") &&
                   !has(x, "HAUPTMENÜ");
        },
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
