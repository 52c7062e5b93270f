// The whole program, headless: start-up, menu loop and dispatch, section
// pages, the exit message on standard output and the restored screen.
#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "emu/machine.h"
#include "sections/bios_smbios/smbios.h"
#include "sections/processor/cpu.h"
#include "sources/profile/profile.h"
#include "support/harness.h"
#include "support/screen_cells.h"

using testing_support::AttachedMachine;
using testing_support::TempCwd;
using ui_test::attr_at;
using ui_test::ch_at;
using ui_test::row_text;

namespace {

const std::string EXIT_MESSAGE = "\nOrvendal Hardware Probe wird beendet.\n";

struct ProgramMachine : AttachedMachine {
    TempCwd cwd;  // no database files around
    ProgramMachine() {
        emu::reset_video(m, 0x03);
        m.at(0x461) = 0x0E;  // the shape the program must put back
        m.at(0x460) = 0x0F;
        m.at(0x450) = 12;    // and a cursor somewhere else than the top left
        m.at(0x451) = 7;
    }
    // Runs until the program ends or waits for a key the script does not have.
    bool run(const std::string& keys, int* status = nullptr) {
        con.push_keys(keys);
        try {
            int rc = program_main();
            if (status) *status = rc;
            return true;
        } catch (const frontend::KeysExhausted&) {
            return false;
        }
    }
};

}  // namespace

TEST(Program, EveryWayOutEndsWithTheMessageAndARestoredScreen) {
    const std::string ways[] = {"\x1B", std::string("\x00\x44", 2), "0", std::string("\x00\x4F\r", 3),
                                std::string("\x00\x48\r", 3)};
    for (const std::string& keys : ways) {
        ProgramMachine p;
        int status = -1;
        ASSERT_TRUE(p.run(keys, &status));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(p.out(), EXIT_MESSAGE);
        for (int r = 0; r < 25; r++)
            for (int c = 0; c < 80; c++) {
                ASSERT_EQ(ch_at(p.m, r, c), ' ');
                ASSERT_EQ(attr_at(p.m, r, c), 0x07);
            }
        EXPECT_EQ(p.m.at(0x450), 0);
        EXPECT_EQ(p.m.at(0x451), 0);
        EXPECT_EQ(p.m.at(0x461), 0x0E);
        EXPECT_EQ(p.m.at(0x460), 0x0F);
        EXPECT_FALSE(p.m.video.cursor_hidden);
        EXPECT_EQ(p.m.video.dac[0x14][0], 0x2A);  // the brown is back
        EXPECT_EQ(p.m.video.dac[0x14][1], 0x15);
        EXPECT_EQ(p.m.video.dac[0x14][2], 0x00);
    }
}

TEST(Program, MenuComesUpOnlyAfterTheProbes) {
    ProgramMachine p;
    p.m.log_calls = true;
    EXPECT_FALSE(p.run(""));
    EXPECT_EQ(row_text(p.m, 3, 3, 11), " HAUPTMEN\x9A ");
    EXPECT_EQ(p.out(), "");
    // Nothing is written to the screen before the first display query of screen_init.
    size_t first_query = p.m.log.size(), first_write = p.m.log.size();
    for (size_t i = 0; i < p.m.log.size(); i++) {
        const emu::CallRecord& c = p.m.log[i];
        if (c.kind != emu::CallRecord::INT || c.vector != 0x10) continue;
        uint8_t ah = (uint8_t)(c.in.eax >> 8);
        if (ah == 0x0F && first_query == p.m.log.size()) first_query = i;
        if ((ah == 0x09 || ah == 0x02 || ah == 0x01 || ah == 0x10) && first_write == p.m.log.size()) first_write = i;
    }
    EXPECT_LT(first_query, first_write);
    for (size_t i = first_query; i < p.m.log.size(); i++) {
        const emu::CallRecord& c = p.m.log[i];
        EXPECT_TRUE(c.kind == emu::CallRecord::INT && (c.vector == 0x10 || c.vector == 0x21))
            << "hardware access after start-up, call " << i;
    }
}

namespace {

// A user who answers what the screen asks: Esc at a more prompt, a key at
// the end of a page, and the next scripted menu key when the menu waits.
struct ScreenReadingUser : emu::Console {
    std::string menu_keys;
    size_t next = 0;
    int menu_waits = 0, page_waits = 0, prompt_waits = 0;
    std::string pages_seen;
    char current = 0;
    uint16_t next_keystroke(emu::Machine& m) override {
        std::string status = row_text(m, 23, 1, 20);
        if (row_text(m, 3, 3, 11) == " HAUPTMEN\x9A ") {
            menu_waits++;
            if (next >= menu_keys.size()) throw frontend::KeysExhausted();
            current = menu_keys[next++];
            return (uint8_t)current;
        }
        if (row_text(m, 1, 1, 34) != "HARDWARE-INFORMATIONEN / NUR LESEN") throw frontend::KeysExhausted();
        if (pages_seen.empty() || pages_seen.back() != current) pages_seen += current;
        if (status == "Leertaste / Enter: W") {
            prompt_waits++;
            return 0x1B;
        }
        if (status == "Beliebige Taste: Hau") {
            page_waits++;
            return 'x';
        }
        throw frontend::KeysExhausted();
    }
    std::string out;
    void stdout_write(const char* s, size_t n) override { out.append(s, n); }
    void stdout_flush() override {}
};

}  // namespace

TEST(Program, SectionPagesOpenAndReturnWithoutNewProbing) {
    TempCwd cwd;
    AttachedMachine a;
    emu::reset_video(a.m, 0x03);
    ScreenReadingUser user;
    user.menu_keys = "123456784\x1B";  // every section, one twice, then Esc
    a.m.console = &user;
    a.m.log_calls = true;
    EXPECT_EQ(program_main(), 0);
    EXPECT_EQ(user.menu_waits, 10);
    EXPECT_EQ(user.out, EXIT_MESSAGE);
    // Every page that had something to show held it until a key came.
    EXPECT_GE(user.page_waits + user.prompt_waits, (int)user.pages_seen.size());
    size_t screen_init_at = 0;
    for (size_t i = 0; i < a.m.log.size(); i++)
        if (a.m.log[i].kind == emu::CallRecord::INT && a.m.log[i].vector == 0x10 && (a.m.log[i].in.eax >> 8) == 0x0F) {
            screen_init_at = i;
            break;
        }
    for (size_t i = screen_init_at; i < a.m.log.size(); i++) {
        const emu::CallRecord& c = a.m.log[i];
        EXPECT_TRUE(c.kind == emu::CallRecord::INT && (c.vector == 0x10 || c.vector == 0x21))
            << "hardware access while the menu runs, call " << i;
    }
}

TEST(Program, MonochromeRunUsesTheMonochromeBuffer) {
    TempCwd cwd;
    AttachedMachine a;
    emu::reset_video(a.m, 0x07);
    a.con.push_keys(std::string("\x00\x3C", 2));  // F2 does nothing here
    try {
        program_main();
    } catch (const frontend::KeysExhausted&) {
    }
    EXPECT_EQ(row_text(a.m, 18, 44, 23), "Design: Monochrom (MDA)");
    EXPECT_EQ(attr_at(a.m, 0, 0), 0x70);
    EXPECT_EQ(attr_at(a.m, 23, 1), 0x0F);
    EXPECT_EQ(attr_at(a.m, 3, 0), 0x07);
    EXPECT_EQ(a.m.at(0xB8000 + 2 * 81), 0x00);  // a colour card's buffer is never written
}

// The processor record has no clock of its own: the start-up copies the
// SMBIOS processor speed into it, and page 2 shows that copy.
TEST(Program, ProcessorClockIsTheSmbiosSpeed) {
    AttachedMachine am;
    profile::load_profile(testing_support::bundled_profile("ami-smbios23"), am.m);
    const Snapshot& s = program_start();
    EXPECT_EQ(s.smbios.cpu_mhz, 450);
    EXPECT_EQ(s.cpu.cpu_mhz, 450);
    show_cpu(s.cpu);
    EXPECT_NE(am.out().find("CPU-Takt          : 450 MHz (BIOS/SMBIOS)\n"), std::string::npos) << am.out();
}
