// Menu entry 9: the TXT report, its dialogs, its path rules and its code
// page conversion.
#pragma once
#include <cstdint>
#include <cstdio>

struct Snapshot;

constexpr uint16_t REPORT_PATH_SIZE = 128;  // at most 127 characters

// The report path, kept for the whole run, also when a dialog is cancelled.
extern char report_path[REPORT_PATH_SIZE];

// The report path as the program starts with it: "REPORT.TXT".
void report_reset(void);

// The whole sequence of menu entry 9: dialogs, checks, file, messages.
void write_report(const Snapshot& s);

// Checks the path, writes the report to it in the encoding (0 code page
// 850, 1 code page 1252) and prints the outcome as menu entry 9 does. With
// batch set an existing file is replaced without asking and success is
// silent. 1 when the report was written.
int save_report(const Snapshot& s, const char* path, int encoding, int batch);

// Undoes a report replacement that a break ended in the middle: the
// program's temporary goes, and the old report gets its name back (or, once
// the new report has the name, the old one set aside goes). Does nothing
// when no replacement is under way; safe to call again. It calls DOS, so it
// runs where DOS may be called (not inside a critical-error handler).
void report_undo_unfinished(void);

// Header, the section blocks in the report's order and the footer, into an
// open stream; the caller checks the stream's error indicator.
void write_report_contents(FILE* f, const Snapshot& s);

// The dialogs. edit_report_path: 1 when confirmed with Enter, 0 when
// cancelled (at once when capacity is below 2). choose_report_encoding: 0 for
// code page 850, 1 for code page 1252, -1 when cancelled.
int edit_report_path(char* buffer, uint16_t capacity);
int confirm_overwrite(const char* path);
int choose_report_encoding(void);

// The DOS 8.3 path rules: drive, one leading backslash, components of at
// most 8 + 3 characters without wildcards, blanks or device names.
int is_valid_dos_path(const char* path);
int is_valid_path_component(const char* text, uint16_t length);

// Converts the closed report file in place to code page 1252 (encoding 1);
// encoding 0 leaves it as written. 1 on success.
int recode_report_file(const char* path, int encoding);

// The code page 1252 byte of each code page 850 byte 80h-FFh; "?" where
// code page 1252 has no such character.
extern const uint8_t CP1252_FROM_CP850[128];

// Converts count code page 850 bytes to code page 1252 in place.
void cp850_to_cp1252(uint8_t* bytes, size_t count);
