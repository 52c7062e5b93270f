// The report's path rules, its path editor, the overwrite and encoding
// dialogs, and the code page 1252 conversion.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "emu/machine.h"
#include "frontend/headless.h"
#include "report/report.h"
#include "support/harness.h"
#include "support/screen_cells.h"
#include "ui/screen.h"

using testing_support::AttachedMachine;
using testing_support::read_file;
using testing_support::TempCwd;
using ui_test::attr_at;
using ui_test::padded;
using ui_test::row_text;

namespace {

// An extended key is a zero byte followed by its scan code. The explicit length of 2 is needed
// because a string built from the bare literal would stop at the leading zero and be empty.
const std::string F2 = std::string("\x00\x3C", 2);
const std::string LEFT = std::string("\x00\x4B", 2);
const std::string RIGHT = std::string("\x00\x4D", 2);
const std::string HOME = std::string("\x00\x47", 2);
const std::string END = std::string("\x00\x4F", 2);
const std::string DEL = std::string("\x00\x53", 2);
const std::string F1 = std::string("\x00\x3B", 2);

// Puts the machine into text mode 03h before screen_init, so every dialog test starts from a
// freshly set up 80-column screen.
struct DialogMachine : AttachedMachine {
    DialogMachine() {
        emu::reset_video(m, 0x03);
        screen_init();
    }
};

// The editor on a buffer of the report's size, fed with keys; -2 when it was
// still waiting for a key at the end of them.
int edit(DialogMachine& d, char* buffer, const std::string& keys, uint16_t capacity = REPORT_PATH_SIZE) {
    // Keys are queued before the call because the editor reads them while it runs. If they run
    // out, the exception leaves the buffer and the screen as they were at that moment, which lets
    // a test look at the dialog in the middle of an edit and then call again with the same buffer.
    d.con.push_keys(keys);
    try {
        return edit_report_path(buffer, capacity);
    } catch (const frontend::KeysExhausted&) {
        return -2;
    }
}

}  // namespace

TEST(ReportPath, DosRules) {
    struct Case {
        const char* path;
        int valid;
    } cases[] = {
        {"REPORT.TXT", 1}, {"C:REPORT.TXT", 1}, {"\\REPORT.TXT", 1}, {"a:\\berichte\\p3.txt", 1},
        {"COM10.TXT", 1}, {"LPTX.TXT", 1}, {"NAME", 1}, {"\x84\x94\x81.TXT", 1}, {"12345678.123", 1},
        {"C:\\", 0}, {"C:", 0}, {"BERICHTE\\", 0}, {"..\\REPORT.TXT", 0}, {".\\REPORT.TXT", 0},
        {"REPORT.TEXT", 0}, {"LANGERNAME.TXT", 0}, {"MY FILE.TXT", 0}, {"A*.TXT", 0}, {"C:/X.TXT", 0},
        {"1:\\X.TXT", 0}, {"NAME.", 0}, {".PROFILE", 0}, {"A..TXT", 0}, {"A.B.C", 0}, {"X\\\\Y.TXT", 0},
        {"\\\\X.TXT", 0}, {"", 0}, {"TAB\t.TXT", 0}, {"DEL\x7F.TXT", 0},
        // every forbidden character
        {"A\".T", 0}, {"A/.T", 0}, {"AB:C.T", 0}, {"A<.T", 0}, {"A>.T", 0}, {"A?.T", 0}, {"A|.T", 0},
        {"A+.T", 0}, {"A;.T", 0}, {"A,.T", 0}, {"A=.T", 0}, {"A[.T", 0}, {"A].T", 0},
        // device names in any case, with or without extension, in any component
        {"LPT1.TXT", 0}, {"con", 0}, {"Nul.txt", 0}, {"PRN", 0}, {"AUX.X", 0}, {"CLOCK$", 0},
        {"CONIN$.TXT", 0}, {"CONOUT$", 0}, {"COM0", 0}, {"lpt9.log", 0}, {"CON\\X.TXT", 0},
        {"C:\\DIR\\NUL\\X.TXT", 0}, {"CONX.TXT", 1}, {"COM.TXT", 1}, {"COM1X.TXT", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_dos_path(c.path), c.valid) << c.path;
    EXPECT_EQ(is_valid_dos_path(nullptr), 0);
    // 3 characters of drive and root, 13 directories of 9 and a name of 7 make 3 + 117 + 7 = 127.
    // One more T still gives a proper 8.3 name, so only the length can make the second path
    // invalid.
    std::string longest = "C:\\";
    for (int i = 0; i < 13; i++) longest += "DIR12345\\";
    longest += "X234.TX";
    ASSERT_EQ(longest.size(), 127u);
    EXPECT_EQ(is_valid_dos_path(longest.c_str()), 1);
    EXPECT_EQ(is_valid_dos_path((longest + "T").c_str()), 0);  // 128 characters
    EXPECT_EQ(is_valid_path_component("ABC", 0), 0);
}

TEST(ReportPath, EditorScreenAndKeys) {
    DialogMachine d;
    char buf[REPORT_PATH_SIZE] = "REPORT.TXT";
    // With no keys at all the editor draws its screen and stops at the first wait, so the rows
    // below show the dialog before any input.
    EXPECT_EQ(edit(d, buf, ""), -2);
    EXPECT_EQ(row_text(d.m, 1), padded(" TXT-BERICHT SPEICHERN", 80));
    EXPECT_EQ(row_text(d.m, 5, 3, 34), "Dateipfad mit Dateiname (DOS 8.3):");
    EXPECT_EQ(row_text(d.m, 7, 3, 70), padded("REPORT.TXT", 70));
    // The first and last cells of the 70-column field, columns 3 to 72, carry the field colour
    // even where no text stands.
    EXPECT_EQ(attr_at(d.m, 7, 3), 0x60);
    EXPECT_EQ(attr_at(d.m, 7, 72), 0x60);
    EXPECT_EQ(row_text(d.m, 9, 3, 48), "Beispiele: A:\\REPORT.TXT oder C:\\BERICHTE\\P3.TXT");
    EXPECT_EQ(row_text(d.m, 11, 3, 39), "Der Zielordner muss bereits existieren.");
    EXPECT_EQ(row_text(d.m, 12, 3, 54), "REPORT.TXT allein: Speichern im aktuellen Verzeichnis.");
    EXPECT_EQ(row_text(d.m, 23, 1, 48), "Enter Speichern | Esc Abbrechen | F2 Feld leeren");
    EXPECT_EQ(row_text(d.m, 24, 1, 55), "Links/Rechts, Pos1/Ende, Entf und R\x81" "cktaste: Bearbeiten");
    // The BIOS data area holds the cursor column at 450h and the row at 451h: field start 3 plus
    // 10 characters gives 13.
    EXPECT_EQ(d.m.at(0x450), 13);  // the cursor after the text, and visible
    EXPECT_EQ(d.m.at(0x451), 7);
    EXPECT_FALSE(d.m.video.cursor_hidden);

    // In the case with three RIGHT keys, two LEFT move the cursor from 10 to 8, and backspace
    // removes the T at index 7. The text is then 9 long, so the third RIGHT has nowhere to go and
    // the ! lands at the end.
    struct Case {
        const char* start;
        std::string keys;
        int result;
        const char* text;
    } cases[] = {
        {"REPORT.TXT", "\r", 1, "REPORT.TXT"},
        {"REPORT.TXT", "\x1b", 0, "REPORT.TXT"},
        {"REPORT.TXT", "x\x1b", 0, "REPORT.TXTx"},                      // kept as typed after Esc
        {"REPORT.TXT", HOME + "C:" + "\r", 1, "C:REPORT.TXT"},           // typing inserts
        {"REPORT.TXT", HOME + DEL + DEL + "\r", 1, "PORT.TXT"},
        {"REPORT.TXT", END + DEL + "\x08\x08\r", 1, "REPORT.T"},         // Del at the end does nothing
        {"REPORT.TXT", HOME + "\x08" + LEFT + "a\r", 1, "aREPORT.TXT"},  // nothing before the start
        {"REPORT.TXT", LEFT + LEFT + "\x08" + RIGHT + RIGHT + RIGHT + "!\r", 1, "REPORT.XT!"},
        {"REPORT.TXT", F2 + "\r" + "ab\r", 1, "ab"},                      // Enter on an empty field waits
        {"REPORT.TXT", F2 + "\x1b", 0, ""},
        {"REPORT.TXT", F1 + std::string("\xE0\x3B", 2) + "\x7F\x01\r", 1, "REPORT.TXT"},  // other keys do nothing
        {"", "\x84\xE1\xFF\r", 1, "\x84\xE1\xFF"},                       // code page 850 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A fresh machine for each case keeps leftover keys and cursor state from reaching the
        // next one.
        DialogMachine dm;
        char b[REPORT_PATH_SIZE];
        std::strcpy(b, c.start);
        EXPECT_EQ(edit(dm, b, c.keys), c.result);
        EXPECT_STREQ(b, c.text);
        // Holds after Enter and Esc alike, although the cursor is visible while the editor waits.
        EXPECT_TRUE(dm.m.video.cursor_hidden);
    }
    char tiny[1] = {0};
    // One byte holds only the terminator. No keys are queued, so a result of 0 and not -2 also
    // shows that the editor returns without waiting.
    EXPECT_EQ(edit(d, tiny, "", 1), 0);  // no room for a path at all
}

TEST(ReportPath, EditorScrollsAndNeverOverflows) {
    DialogMachine d;
    std::string hundred;
    for (int i = 0; i < 100; i++) hundred += (char)('A' + i % 26);
    // The editor is told only REPORT_PATH_SIZE, so the 8 extra bytes act as a guard zone whose 55h
    // fill would show a write past the end.
    char buf[REPORT_PATH_SIZE + 8];
    std::memset(buf, 0x55, sizeof buf);
    std::strcpy(buf, "REPORT.TXT");
    EXPECT_EQ(edit(d, buf, F2 + hundred), -2);
    // The cursor after the 100th character needs a cell of its own, which leaves 69 of the 70 for
    // text: 100 - 69 = 31 characters scroll out on the left.
    EXPECT_EQ(row_text(d.m, 7, 3, 69), hundred.substr(31, 69));  // scroll 31: the 32nd to the 100th
    EXPECT_EQ(row_text(d.m, 7, 72, 1), " ");
    EXPECT_EQ(d.m.at(0x450), 72);  // the cursor in the field's last cell
    EXPECT_EQ(edit(d, buf, HOME), -2);
    EXPECT_EQ(row_text(d.m, 7, 3, 70), hundred.substr(0, 70));
    EXPECT_EQ(d.m.at(0x450), 3);
    // 27 more characters make 127; everything after that is ignored
    EXPECT_EQ(edit(d, buf, END + std::string(40, 'z') + "\r"), 1);
    EXPECT_EQ(std::strlen(buf), 127u);
    EXPECT_EQ(std::string(buf), hundred + std::string(27, 'z'));
    EXPECT_EQ((uint8_t)buf[REPORT_PATH_SIZE], 0x55);  // nothing written past the buffer
}

TEST(ReportDialogs, OverwriteAndEncoding) {
    // Only J in either case means yes. Enter and Esc count as no, and other keys leave the
    // question waiting.
    struct Case {
        std::string keys;
        int answer;
    } overwrite[] = {
        {"J", 1}, {"j", 1}, {"N", 0}, {"n", 0}, {"\r", 0}, {"\x1b", 0},
        {"x" + F1 + std::string("\x00\x24", 2) + "J", 1},  // other keys, extended ones too (scan 24h is J)
    };
    // 76 + 51 = 127 characters, the longest valid path. The dialog breaks it after 76, so the As
    // fill columns 3 to 78 of row 7 and the Bs continue on row 8.
    std::string path = std::string(76, 'A') + std::string(51, 'B');
    for (const Case& c : overwrite) {
        DialogMachine d;
        d.con.push_keys(c.keys);
        EXPECT_EQ(confirm_overwrite(path.c_str()), c.answer) << c.keys;
        EXPECT_EQ(row_text(d.m, 5, 3, 24), "Datei existiert bereits:");
        EXPECT_EQ(row_text(d.m, 7, 3, 77), std::string(76, 'A') + " ");
        EXPECT_EQ(row_text(d.m, 8, 3, 52), std::string(51, 'B') + " ");
        EXPECT_EQ(row_text(d.m, 11, 3, 31), "Vorhandene Datei \x81" "berschreiben?");
        EXPECT_EQ(row_text(d.m, 23, 1, 46), "J = Ja, ersetzen | N / Enter / Esc = Abbrechen");
        EXPECT_EQ(row_text(d.m, 1, 1, 34), "HARDWARE-INFORMATIONEN / NUR LESEN");
    }
    {
        DialogMachine d;
        d.con.push_keys("N");
        confirm_overwrite("SHORT.TXT");
        EXPECT_EQ(row_text(d.m, 7), padded("   SHORT.TXT", 80));
        // A path that fits on one row must leave the second path row blank.
        EXPECT_EQ(row_text(d.m, 8), std::string(80, ' '));
    }
    // The answers 0 and 1 are the values recode_report_file takes as its second argument. Esc
    // needs its own value, -1, because 0 already means the DOS code page.
    Case encoding[] = {{"1", 0}, {"\r", 0}, {"2", 1}, {"\x1b", -1}, {"3" + F1 + "2", 1}};
    for (const Case& c : encoding) {
        DialogMachine d;
        d.con.push_keys(c.keys);
        EXPECT_EQ(choose_report_encoding(), c.answer) << c.keys;
        EXPECT_EQ(row_text(d.m, 1), padded(" BERICHT: ZEICHENKODIERUNG", 80));
        EXPECT_EQ(row_text(d.m, 5, 3, 43), "Bitte das Zielprogramm zum Lesen ausw\x84hlen:");
        EXPECT_EQ(row_text(d.m, 8, 3, 20), "1  DOS (OEM / CP850)");
        EXPECT_EQ(attr_at(d.m, 8, 3), 0x06);
        EXPECT_EQ(row_text(d.m, 10, 3, 40), "2  Windows 3.x / 95 / 98 (ANSI / CP1252)");
        EXPECT_EQ(row_text(d.m, 13, 3, 45), "Nicht darstellbare Sonderzeichen werden zu ?.");
        EXPECT_EQ(row_text(d.m, 23, 1, 45), "1 DOS | 2 Windows | Enter DOS | Esc Abbrechen");
    }
}

// The table agrees with glibc's own conversion of every code page 850
// character to code page 1252; the 31 it cannot convert become "?".
TEST(ReportEncoding, TableAgreesWithIconv) {
    // iconv_open takes the target code page first and the source second.
    iconv_t cd = iconv_open("CP1252", "CP850");
    ASSERT_NE(cd, (iconv_t)-1);
    int unconvertible = 0;
    for (int b = 0x80; b <= 0xFF; b++) {
        char in = (char)b, out[8];
        char* ip = &in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        // Returns the converter to its initial state, so a character that failed cannot affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        size_t rc = iconv(cd, &ip, &il, &op, &ol);
        uint8_t expected = '?';
        if (rc == (size_t)-1) {
            unconvertible++;
        } else {
            // The table has one byte per character, so a conversion to several bytes could not be
            // expressed in it.
            ASSERT_EQ(op - out, 1) << std::hex << b;
            expected = (uint8_t)out[0];
        }
        // The table starts at 80h, since the ASCII half is the same in both code pages; character
        // 84h is entry 4.
        EXPECT_EQ(CP1252_FROM_CP850[b - 0x80], expected) << std::hex << b;
    }
    iconv_close(cd);
    EXPECT_EQ(unconvertible, 31);
}

TEST(ReportEncoding, ConvertsInPlaceBlockByBlock) {
    TempCwd cwd;
    std::string all;
    for (int i = 0; i < 256; i++) all += (char)i;
    struct Case {
        // The sizes lie on and beside multiples of 512, where a block-wise loop could lose or
        // repeat bytes: 1025 leaves a last piece of 1 byte and 4099 one of 3. Size 0 covers the
        // empty file.
        size_t size;
    } sizes[] = {{0}, {1}, {511}, {512}, {1024}, {1025}, {4099}};
    for (const Case& c : sizes) {
        std::string text;
        while (text.size() < c.size) text += all;
        // Whole runs of all 256 values are appended first and then cut: 511 takes two runs, 512
        // bytes, and drops the last.
        text.resize(c.size);
        cwd.write("R.TXT", text);
        EXPECT_EQ(recode_report_file("R.TXT", 0), 1);
        EXPECT_EQ(read_file(cwd.dir + "/R.TXT"), text);  // code page 850 stays as written
        ASSERT_EQ(recode_report_file("R.TXT", 1), 1);
        std::string want = text;
        // Each byte is replaced by exactly one, so the file keeps its length, and bytes below 80h,
        // line ends among them, stay as they are.
        for (char& ch : want)
            if ((uint8_t)ch >= 0x80) ch = (char)CP1252_FROM_CP850[(uint8_t)ch - 0x80];
        EXPECT_EQ(read_file(cwd.dir + "/R.TXT"), want) << c.size;
    }
    // Spelled out by hand, so this check does not depend on the table: umlauts and sharp s move to
    // their Windows codes, the box line C4h has none and becomes ?, and CR LF passes through.
    cwd.write("U.TXT", "\x84\x94\x81\x8E\x99\x9A\xE1\x9F\xC4\xF0\xFF\r\n");
    ASSERT_EQ(recode_report_file("U.TXT", 1), 1);
    EXPECT_EQ(read_file(cwd.dir + "/U.TXT"), "\xE4\xF6\xFC\xC4\xD6\xDC\xDF\x83?\xAD\xA0\r\n");
    // A file that cannot be found is reported as 0, not as a successful conversion of nothing.
    EXPECT_EQ(recode_report_file("FEHLT.TXT", 1), 0);
}
