// The report's three dialogs (path, overwrite, encoding) and its DOS 8.3
// path rules.
#include <cstring>

#include "platform/pcdata.h"
#include "report/report.h"
#include "ui/screen.h"

namespace {

// The field shows fewer characters than REPORT_PATH_SIZE allows, so a long path has to scroll
// inside it.
constexpr uint8_t FIELD_ROW = 7;
constexpr uint8_t FIELD_COL = 3;
constexpr uint16_t FIELD_WIDTH = 70;
// Two rows of this length hold 152 characters, enough for the longest valid path of 127.
constexpr uint16_t OVERWRITE_ROW_LENGTH = 76;

// strchr also matches the terminating NUL of this list, but the c < 0x21 test in
// is_valid_path_component has already rejected a zero byte by then.
const char FORBIDDEN[] = "\"*/:<>?\\|+;,=[]";

// Compared with the upper-cased part before the dot, so entries must be upper case and at most 8
// characters long.
const char* const DEVICE_NAMES[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};

// A dialog's title line: row 1 cleared, the title in the highlight.
void dialog_title(const char* title) {
    put_char_attr(1, 0, ' ', ATTR_NORMAL, PC_TEXT_COLS);
    put_string(1, 1, title, highlight_attribute());
}

}  // namespace

// Edits the caller's buffer in place and redraws the field before each key. Between keys, scroll
// <= cursor_pos <= length <= capacity - 1 holds and buffer[length] is the NUL. Esc restores
// nothing: changes made so far stay in the buffer. The path rules are not applied here; that is
// the job of is_valid_dos_path.
int edit_report_path(char* buffer, uint16_t capacity) {
    // Below 2 there is no room for one character plus its NUL.
    if (!buffer || capacity < 2) return 0;
    uint8_t highlight = highlight_attribute();
    uint8_t field = bar_attribute();

    draw_page_frame();
    dialog_title("TXT-BERICHT SPEICHERN");
    put_string(5, 3, "Dateipfad mit Dateiname (DOS 8.3):", ATTR_NORMAL);
    put_string(9, 3, "Beispiele: A:\\REPORT.TXT oder C:\\BERICHTE\\P3.TXT", ATTR_NORMAL);
    put_string(11, 3, "Der Zielordner muss bereits existieren.", ATTR_NORMAL);
    put_string(12, 3, "REPORT.TXT allein: Speichern im aktuellen Verzeichnis.", ATTR_NORMAL);
    put_string(23, 1, "Enter Speichern | Esc Abbrechen | F2 Feld leeren", highlight);
    // The literal is split because the c after \x81 is a hex digit and would otherwise become part
    // of the escape.
    put_string(24, 1, "Links/Rechts, Pos1/Ende, Entf und R\x81" "cktaste: Bearbeiten", ATTR_NORMAL);

    // The buffer is the caller's; its text ends at the capacity at the latest.
    uint16_t length = 0;
    while (length < capacity - 1 && buffer[length]) length++;
    buffer[length] = 0;
    uint16_t cursor_pos = length;
    uint16_t scroll = 0;

    for (;;) {
        // Moves the window just far enough to keep the cursor visible. With scroll 0 and the
        // cursor at 70, scroll becomes 1 and the cursor stands in the last cell, offset 69.
        if (cursor_pos < scroll) scroll = cursor_pos;
        if (cursor_pos >= scroll + FIELD_WIDTH) scroll = (uint16_t)(cursor_pos - (FIELD_WIDTH - 1));
        // Blanks the whole field first, or characters of a longer earlier text would remain after
        // a deletion.
        put_char_attr(FIELD_ROW, FIELD_COL, ' ', field, FIELD_WIDTH);
        for (uint16_t i = 0; i < FIELD_WIDTH && scroll + i < length; i++)
            put_char_attr(FIELD_ROW, (uint8_t)(FIELD_COL + i), (uint8_t)buffer[scroll + i], field, 1);
        set_cursor(FIELD_ROW, (uint8_t)(FIELD_COL + cursor_pos - scroll));
        show_cursor();

        uint16_t k = read_whole_key();
        switch (k) {
            case KEY_EXTENDED | KEY_SCAN_LEFT:
                if (cursor_pos > 0) cursor_pos--;
                break;
            case KEY_EXTENDED | KEY_SCAN_RIGHT:
                if (cursor_pos < length) cursor_pos++;
                break;
            case KEY_EXTENDED | KEY_SCAN_HOME: cursor_pos = 0; break;
            case KEY_EXTENDED | KEY_SCAN_END: cursor_pos = length; break;
            case KEY_EXTENDED | KEY_SCAN_F2:
                buffer[0] = 0;
                length = 0;
                cursor_pos = 0;
                break;
            case KEY_EXTENDED | KEY_SCAN_DEL:
                if (cursor_pos < length) {
                    // Moves the tail together with its NUL: in "ABCD" with the cursor at 1, the 3
                    // bytes "CD" and NUL move down, giving "ACD".
                    std::memmove(buffer + cursor_pos, buffer + cursor_pos + 1, (size_t)(length - cursor_pos));
                    length--;
                }
                break;
            case 0x1B:
                hide_cursor();
                return 0;
            case 0x0D:
                // Enter on an empty field is ignored, so a result of 1 guarantees at least one
                // character.
                if (length > 0) {
                    hide_cursor();
                    return 1;
                }
                break;
            case 0x08:
                if (cursor_pos > 0) {
                    // One byte more than for Del, because the character under the cursor moves
                    // too. At the end of the text only the NUL moves.
                    std::memmove(buffer + cursor_pos - 1, buffer + cursor_pos, (size_t)(length - cursor_pos + 1));
                    cursor_pos--;
                    length--;
                }
                break;
            default:
                // Typing always inserts, and never past the capacity.
                if (k >= 0x20 && k <= 0xFF && k != 0x7F && length + 1 < capacity) {
                    // Opens a gap by shifting the tail and its NUL up by one. The length test
                    // above keeps that NUL inside the buffer: with a capacity of 128, typing stops
                    // at 127 characters.
                    std::memmove(buffer + cursor_pos + 1, buffer + cursor_pos, (size_t)(length - cursor_pos + 1));
                    buffer[cursor_pos] = (char)k;
                    cursor_pos++;
                    length++;
                }
                break;
        }
    }
}

int confirm_overwrite(const char* path) {
    uint8_t highlight = highlight_attribute();
    draw_page_frame();
    put_string(5, 3, "Datei existiert bereits:", ATTR_NORMAL);
    size_t n = std::strlen(path);
    // Places the path character by character to wrap it over two rows. Index 80 lands in row 8,
    // column 7 (80 / 76 = 1, 80 % 76 = 4).
    for (size_t i = 0; i < n && i < 2u * OVERWRITE_ROW_LENGTH; i++) {
        uint8_t row = (uint8_t)(7 + i / OVERWRITE_ROW_LENGTH);
        put_char_attr(row, (uint8_t)(3 + i % OVERWRITE_ROW_LENGTH), (uint8_t)path[i], ATTR_NORMAL, 1);
    }
    put_string(11, 3, "Vorhandene Datei \x81" "berschreiben?", highlight);
    put_string(23, 1, "J = Ja, ersetzen | N / Enter / Esc = Abbrechen", highlight);
    for (;;) {
        uint16_t k = read_whole_key();
        if (k == 'j' || k == 'J') return 1;
        // Enter counts as no, so replacing a file takes a deliberate J; keys not listed here are
        // ignored.
        if (k == 'n' || k == 'N' || k == 0x0D || k == 0x1B) return 0;
    }
}

int choose_report_encoding(void) {
    uint8_t highlight = highlight_attribute();
    draw_page_frame();
    dialog_title("BERICHT: ZEICHENKODIERUNG");
    put_string(5, 3, "Bitte das Zielprogramm zum Lesen ausw\x84hlen:", ATTR_NORMAL);
    put_string(8, 3, "1  DOS (OEM / CP850)", highlight);
    put_string(10, 3, "2  Windows 3.x / 95 / 98 (ANSI / CP1252)", ATTR_NORMAL);
    put_string(13, 3, "Nicht darstellbare Sonderzeichen werden zu ?.", ATTR_NORMAL);
    put_string(23, 1, "1 DOS | 2 Windows | Enter DOS | Esc Abbrechen", highlight);
    for (;;) {
        uint16_t k = read_whole_key();
        if (k == 0x1B) return -1;
        // The result is one less than the digit pressed, matching the encoding values of
        // save_report.
        if (k == '1' || k == 0x0D) return 0;
        if (k == '2') return 1;
    }
}

// Checks one name between backslashes in a single pass, collecting the upper-cased base name for
// the device comparison at the end. The text needs no NUL at length, so a slice of a longer path
// can be passed.
int is_valid_path_component(const char* text, uint16_t length) {
    if (!text || length == 0) return 0;
    char name[9];
    uint16_t name_len = 0, ext_len = 0;
    int dot = 0;
    for (uint16_t i = 0; i < length; i++) {
        uint8_t c = (uint8_t)text[i];
        if (c == '.') {
            // Rejects a second dot and a leading one, which also rules out "." and "..".
            if (dot || name_len == 0) return 0;
            dot = 1;
            continue;
        }
        // c is unsigned, so code page bytes from 80h up pass this test instead of counting as
        // negative.
        if (c < 0x21 || c == 0x7F || std::strchr(FORBIDDEN, c)) return 0;
        if (dot) {
            if (++ext_len > 3) return 0;
        } else {
            if (name_len == 8) return 0;
            name[name_len++] = dos_upper((char)c);
        }
    }
    // A dot needs an extension after it: "REPORT." fails, "REPORT" passes.
    if (name_len == 0 || (dot && ext_len == 0)) return 0;
    name[name_len] = 0;
    // Only the base name is compared, so "CON.TXT" is refused as well as "CON".
    for (const char* device : DEVICE_NAMES) {
        if (std::strcmp(name, device) == 0) return 0;
    }
    // Covers COM0 to COM9 and LPT0 to LPT9; a longer name such as "COM10" is allowed.
    if (name_len == 4 && (std::strncmp(name, "COM", 3) == 0 || std::strncmp(name, "LPT", 3) == 0) && name[3] >= '0' &&
        name[3] <= '9')
        return 0;
    return 1;
}

int is_valid_dos_path(const char* path) {
    if (!path || !path[0]) return 0;
    size_t n = std::strlen(path);
    // This limit also keeps the component lengths below within uint16_t.
    if (n > REPORT_PATH_SIZE - 1) return 0;
    const char* p = path;
    // Reading p[1] is allowed because p[0] is not the NUL; for a one-character path it is the
    // terminator.
    if (p[1] == ':') {
        char d = p[0];
        if (!((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) return 0;
        p += 2;
    }
    // Skips a single root backslash. What follows must be a component, so "C:\" alone fails on an
    // empty name.
    if (*p == '\\') p++;
    for (;;) {
        // "C:\BERICHTE\P3.TXT" is checked as "BERICHTE" and then "P3.TXT". A doubled or trailing
        // backslash yields a component of length 0, which is refused.
        const char* end = std::strchr(p, '\\');
        size_t len = end ? (size_t)(end - p) : std::strlen(p);
        if (!is_valid_path_component(p, (uint16_t)len)) return 0;
        if (!end) return 1;
        p = end + 1;
    }
}
