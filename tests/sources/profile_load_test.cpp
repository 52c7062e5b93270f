/*
 * Loads machine profiles into an emulated machine and checks what arrives in its memory, ports,
 * video, DOS and PnP state, or which message refuses them. Most tests write a machine.toml and its
 * data files into a temporary directory, then call profile::load_profile directly or through
 * profile_load_error, which turns a refusal into text. One test works below that level, on the
 * parser for register answers and the code that applies them. The last one starts the real
 * program, to see that a refusal reaches the user as a single line and that the bundled profiles
 * get through start-up.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emu/machine.h"
#include "emu/services.h"
#include "sources/profile/profile.h"
#include "sources/profile/profile_util.h"
#include "support/harness.h"

namespace {

using TempProfile = testing_support::TempDir;
using testing_support::profile_load_error;

}  // namespace

TEST(ProfileLoad, BundledProfilesLoad) {
    struct Case {
        const char* name;
        uint8_t port21, dos_major, dos_minor;
        bool pnp;
    };
    // Values as the captures recorded them.
    for (const Case& k : {Case{"qemu-i440fx", 0xB8, 6, 22, true}, Case{"dosbox", 0xF8, 5, 0, false}}) {
        // Names the profile in any failure below, since both cases share the same expectations.
        SCOPED_TRACE(k.name);
        emu::Machine m;
        ASSERT_NO_THROW(profile::load_profile(std::string(ORVSCAN_SOURCE_DIR "/profiles/") + k.name, m));
        EXPECT_EQ(emu::port_in(m, 0x21), k.port21);
        EXPECT_EQ(emu::port_in(m, 0x64), 0x1C);
        EXPECT_EQ(emu::port_in(m, 0x60), 0xFF);  // unlisted
        EXPECT_EQ(m.dos.major, k.dos_major);
        EXPECT_EQ(m.dos.minor, k.dos_minor);
        // From here the BIOS data area is read: 449h holds the video mode, 44Ah the column count,
        // 461h and 460h the first and last cursor line.
        EXPECT_EQ(m.at(0x449), 0x03);
        EXPECT_EQ(m.at(0x44A), 80);
        EXPECT_EQ(m.at(0x461), 0x06);
        EXPECT_EQ(m.at(0x460), 0x07);
        EXPECT_EQ(m.video.palette[6], 0x14);
        EXPECT_EQ(m.pnp.present, k.pnp);
        // The system configuration table lies where AH=C0h points.
        uint32_t c0 = k.pnp ? 0xFE6F5 : 0xC8C30;
        // The table opens with a length word, so the model byte sits at offset 2.
        EXPECT_EQ(m.at(c0 + 2), 0xFC);
    }
    emu::Machine q;
    profile::load_profile(ORVSCAN_SOURCE_DIR "/profiles/qemu-i440fx", q);
    EXPECT_EQ(q.pnp.seg, 0xF000);
    EXPECT_EQ(q.pnp.off, 0xD113);
    EXPECT_EQ(q.pnp.fn00_status, 0x0082);
    // Emulated memory has no terminator after the signature, so the length of 4 is given
    // explicitly.
    EXPECT_EQ(std::string((const char*)&q.at(0xF6060), 4), "$PnP");
}

TEST(ProfileLoad, BrokenProfilesNameFileAndKey) {
    struct Case {
        const char* what;
        std::string toml;                    // empty: no machine.toml at all
        std::vector<std::string> expect;     // pieces of the message besides the file name
    };
    // Ends inside the [memory] table, so a case can append a patches line and still have a valid
    // image before it.
    const std::string img = "[memory]\nimages = [ { file = \"mem.bin\", at = 0 } ]\n";
    // Each case breaks one thing, and its pieces must name the key and, where useful, the
    // offending value. The range cases lie just past the limit: the 16 bytes of mem.bin at FFFFFh
    // would end at 10000Fh, and three patch bytes at FFFFEh would end at 100001h, both beyond
    // 100000h.
    const std::vector<Case> cases = {
        {"missing machine.toml", "", {"cannot read"}},
        {"syntax error", "description = \"x\"\n[ports\n", {"machine.toml:2:"}},
        {"missing image file", "[memory]\nimages = [ { file = \"gone.bin\", at = 0 } ]\n",
         {"memory.images[0].file", "gone.bin"}},
        {"bad number", "[ports]\n\"0x21\" = \"B8\"\n", {"ports.0x21", "number"}},
        {"number out of range", "[ports]\n\"0x21\" = 0x1B8\n", {"ports.0x21", "out of range"}},
        {"bad port key", "[ports]\n\"0xZ1\" = 1\n", {"ports.0xZ1", "not a number"}},
        {"unknown top-level key", "colour = 1\n", {"colour", "unknown key"}},
        {"description on two lines", "description = \"\"\"a\nb\"\"\"\n", {"description", "one line"}},
        {"unknown key in a table", "[video]\nblink = true\n", {"video.blink", "unknown key"}},
        {"unknown bios key", "[bios]\nint13 = { ax = 1 }\n", {"bios.int13", "unknown key"}},
        {"image beyond 1 MB", "[memory]\nimages = [ { file = \"mem.bin\", at = 0xFFFFF } ]\n",
         {"memory.images[0]", "mem.bin", "FFFFFh", "beyond 100000h"}},
        {"image larger than 1 MB", "[memory]\nimages = [ { file = \"big.bin\", at = 0 } ]\n",
         {"memory.images[0].file", "big.bin", "larger than 1 MB"}},
        {"patch beyond 1 MB", img + "patches = [ { at = 0xFFFFE, hex = \"01 02 03\" } ]\n",
         {"memory.patches[0]", "FFFFEh", "beyond 100000h"}},
        {"bad hex", "[memory]\npatches = [ { at = 0x500, hex = \"0G\" } ]\n",
         {"memory.patches[0].hex", "0G"}},
        {"odd hex digits", "[memory]\npatches = [ { at = 0x500, hex = \"5F 3\" } ]\n",
         {"memory.patches[0].hex", "'3'"}},
        {"hex and ascii together", "[memory]\npatches = [ { at = 0, hex = \"00\", ascii = \"A\" } ]\n",
         {"memory.patches[0]", "exactly one"}},
        {"bad far address", "[pnp]\nentry = \"F000D113\"\n", {"pnp.entry", "F000D113"}},
        {"far address too long", "[pnp]\nentry = \"F0000:0000\"\n", {"pnp.entry"}},
        {"path escaping the directory", "[memory]\nimages = [ { file = \"../mem.bin\", at = 0 } ]\n",
         {"memory.images[0].file", "../mem.bin"}},
        {"absolute path", "[memory]\nimages = [ { file = \"/etc/hostname\", at = 0 } ]\n",
         {"memory.images[0].file", "/etc/hostname"}},
        {"unknown video mode", "[video]\nmode = 0x13\n", {"video.mode"}},
        {"DAC value beyond 6 bits", "[video]\ndac = { \"0x14\" = [0x40, 0, 0] }\n", {"video.dac.0x14[0]"}},
        {"PnP node twice", "[pnp]\nentry = \"F000:0000\"\nnodes = [ { handle = 1 }, { handle = 1 } ]\n",
         {"pnp.nodes[1].handle", "twice"}},
        {"DOS version not a pair", "[dos]\nversion = [6]\n", {"dos.version"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempProfile p;
        p.write("mem.bin", std::string(16, '\x55'));
        // One byte more than 1 MB, so it is too large even at address 0.
        p.write("big.bin", std::string(0x100001, '\0'));
        if (!k.toml.empty()) p.write("machine.toml", k.toml);
        std::string msg = profile_load_error(p.dir);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. A profile that was wrongly accepted gives "(loaded)" and fails here too.
        EXPECT_EQ(msg.rfind(p.dir + "/machine.toml", 0), 0u) << msg;
        for (const std::string& piece : k.expect) EXPECT_NE(msg.find(piece), std::string::npos) << msg;
        // The message must stay on one line even when the fault involves text with a line break,
        // as in the two-line description.
        EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
    }
}

// Every TOML example in the documentation loads as it stands; the files it
// names are there, empty.
TEST(ProfileLoad, DocumentedExamplesLoad) {
    std::vector<std::string> pages = {ORVSCAN_SOURCE_DIR "/README.md"};
    for (const auto& e : std::filesystem::directory_iterator(ORVSCAN_SOURCE_DIR "/docs")) {
        if (e.path().extension() == ".md") pages.push_back(e.path().string());
    }
    // The second group captures the quoted name after file = or config =, which is the name to
    // create.
    const std::regex named(R"re((file|config)\s*=\s*"([^"]+)")re");
    int examples = 0;
    for (const std::string& page : pages) {
        std::ifstream f(page);
        std::string line, block;
        bool in_toml = false;
        while (std::getline(f, line)) {
            if (!in_toml) {
                // Only a line that is exactly this fence opens an example. The block is cleared on
                // each line outside one, so it starts empty.
                in_toml = line == "```toml";
                block.clear();
                continue;
            }
            if (line != "```") {
                block += line + "\n";
                continue;
            }
            in_toml = false;
            examples++;
            SCOPED_TRACE(page + ":\n" + block);
            TempProfile p;
            p.write("machine.toml", block);
            for (std::sregex_iterator m(block.begin(), block.end(), named), end; m != end; ++m) p.write((*m)[2], "");
            EXPECT_EQ(profile_load_error(p.dir), "(loaded)");
        }
    }
    // Without this the test would pass when no fence matched and nothing had been loaded.
    EXPECT_GT(examples, 0);
}

// Overlaps make the order visible. ABCD fills FFFFCh to FFFFFh, xy then covers FFFFDh and FFFFEh,
// and the FCh patch replaces the final D, leaving A, x, y, FCh. Likewise the second patch puts
// 2Dh, a minus sign, over the 6 of the date at 501h.
TEST(ProfileLoad, ImagesThenPatchesInOrderUnsetBytesZero) {
    TempProfile p;
    p.write("a.bin", "ABCD");
    p.write("b.bin", "xy");
    p.write("machine.toml",
            "[memory]\n"
            "images = [ { file = \"a.bin\", at = 0xFFFFC }, { file = \"b.bin\", at = 0xFFFFD } ]\n"
            "patches = [ { at = 0x500, ascii = \"06/23/99\" }, { at = 0x501, hex = \"2D\" },\n"
            "            { at = 0xFFFFF, hex = \"FC\" } ]\n"
            "[ports]\n\"0x21\" = 0xB8\n\"100\" = 7\n");
    emu::Machine m;
    m.at(0x1234) = 0x99;  // a machine used before starts blank again
    profile::load_profile(p.dir, m);
    EXPECT_EQ(std::string((const char*)&m.at(0xFFFFC), 4), std::string("Axy\xFC"));
    EXPECT_EQ(std::string((const char*)&m.at(0x500), 8), "0-/23/99");
    EXPECT_EQ(m.at(0x1234), 0);
    EXPECT_EQ(m.at(0xFFFFB), 0);
    EXPECT_EQ(emu::port_in(m, 0x21), 0xB8);
    // A port key without 0x is read as decimal, so "100" means port 100 and not 100h.
    EXPECT_EQ(emu::port_in(m, 100), 7);
    EXPECT_EQ(emu::port_in(m, 0xA1), 0xFF);
}

TEST(ProfileLoad, VideoModeFromProfileOrDataArea) {
    {
        TempProfile p;
        p.write("machine.toml",
                "[video]\nmode = 0x07\npage = 1\ncursor = [0x0B, 0x0C]\npalette6 = 0x06\n"
                "dac = { \"0x3F\" = [1, 2, 3] }\n");
        emu::Machine m;
        profile::load_profile(p.dir, m);
        EXPECT_EQ(m.at(0x449), 0x07);
        EXPECT_EQ(m.at(0x44A), 80);
        // The column count is a word, so its high byte must be zero as well.
        EXPECT_EQ(m.at(0x44B), 0);
        EXPECT_EQ(m.at(0x462), 1);
        EXPECT_EQ(m.at(0x461), 0x0B);
        EXPECT_EQ(m.at(0x460), 0x0C);
        EXPECT_TRUE(m.video.vga);
        EXPECT_EQ(m.video.display_code, 0x07);
        EXPECT_EQ(m.video.palette[6], 0x06);
        EXPECT_EQ(m.video.dac[0x3F][0], 1);
        EXPECT_EQ(m.video.dac[0x3F][2], 3);
    }
    {
        // No [video]: the mode byte of the data area decides.
        TempProfile p;
        // A one-byte image placed exactly on the mode byte sets nothing else in the data area.
        p.write("bda.bin", "\x07");
        p.write("machine.toml", "[memory]\nimages = [ { file = \"bda.bin\", at = 0x449 } ]\n");
        emu::Machine m;
        profile::load_profile(p.dir, m);
        EXPECT_EQ(m.at(0x449), 0x07);
        EXPECT_EQ(m.video.display_code, 0x07);
    }
    {
        TempProfile p;
        p.write("machine.toml", "[video]\nvga = false\n");
        emu::Machine m;
        profile::load_profile(p.dir, m);
        // With neither a mode key nor an image, the mode falls back to 03h.
        EXPECT_EQ(m.at(0x449), 0x03);
        EXPECT_FALSE(m.video.vga);
    }
}

// Checks that an answer changes the named part of a register and keeps the rest. Setting AH to 86h
// in 1234C400h gives 12348600h, and BL and BH together turn AAAAAAAAh into AAAA0201h.
TEST(ProfileUtil, AnswersSetOnlyTheNamedRegisterParts) {
    profile::Ctx c{"dir", "dir/machine.toml"};
    // Wraps the text as the value of a key to get a TOML node. The path "bios.a" is passed
    // separately and is what the messages quote.
    auto parse = [&](const char* text) {
        toml::table t = toml::parse(std::string("a = ") + text);
        return profile::parse_answer(c, *t.get("a"), "bios.a");
    };
    Regs r{};
    r.eax = 0x1234C400;
    r.ebx = 0xAAAAAAAA;
    r.es = 0x1111;
    emu::apply_answer(parse("{ cf = 1, ah = 0x86 }"), r);
    EXPECT_EQ(r.eax, 0x12348600u);
    EXPECT_EQ(r.cflag, 1);
    emu::apply_answer(parse("{ bl = 0x01, bh = 0x02, es = 0xF000 }"), r);
    EXPECT_EQ(r.ebx, 0xAAAA0201u);
    EXPECT_EQ(r.es, 0xF000);
    // Carry was set by the first answer, and the second has no cf key: leaving it out clears the
    // flag instead of keeping it.
    EXPECT_EQ(r.cflag, 0);
    emu::apply_answer(parse("{ edx = 0x20494350, si = 0xBEEF }"), r);
    EXPECT_EQ(r.edx, 0x20494350u);
    EXPECT_EQ(r.esi, 0xBEEFu);

    // In turn: an unknown register, a value too wide for AH, a carry that is not 0 or 1, a
    // negative number, two keys that overlap in AL, and a value that is not a table.
    for (const char* bad : {"{ zx = 1 }", "{ ah = 0x100 }", "{ cf = 2 }", "{ ax = -1 }", "{ ax = 1, al = 2 }", "7"}) {
        SCOPED_TRACE(bad);
        try {
            parse(bad);
            ADD_FAILURE() << "accepted";
        } catch (const profile::ProfileError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("dir/machine.toml: bios.a", 0), 0u) << e.what();
        }
    }
}

TEST(ProfileLoad, ProgramStopsWithOneLineOnBrokenProfile) {
    TempProfile p;
    p.write("machine.toml", "[ports]\n\"0x21\" = 0x100\n");
    testing_support::ProgramRun r = testing_support::run_program("--machine '" + p.dir + "' --show 8");
    // A program killed by a signal has status -1, so this asks for a regular exit with an error
    // code. A failed start is positive too, which is why the message is checked as well.
    EXPECT_GT(r.status, 0);
    const std::string line = r.err.substr(0, r.err.find('\n'));
    EXPECT_NE(line.find(p.dir + "/machine.toml"), std::string::npos) << line;
    EXPECT_NE(line.find("ports.0x21"), std::string::npos) << line;
    // Comparing the whole capture with its first line plus a line feed proves that nothing
    // followed it.
    EXPECT_EQ(r.err, line + "\n");
    EXPECT_EQ(r.out, "");

    // The bundled captures run the whole start-up.
    for (const char* name : {"qemu-i440fx", "dosbox"})
        EXPECT_EQ(testing_support::run_program("--machine '" ORVSCAN_SOURCE_DIR "/profiles/" + std::string(name) +
                                               "' --show 8").status, 0) << name;
}
