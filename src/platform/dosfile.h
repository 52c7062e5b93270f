// The file services of DOS as the program uses them: streams and the
// file-status query, on DOS path names. A DOS name is case-insensitive and
// uses the backslash, so every file the program opens, creates or asks about
// goes through here and follows one rule.
#pragma once
#include <cstdint>
#include <cstdio>

enum DosFileKind : uint8_t { DOS_FILE_REGULAR, DOS_FILE_DIRECTORY, DOS_FILE_OTHER };

struct DosFileStatus {
    DosFileKind kind;
    uint64_t size;
};

enum DosStatResult { DOS_STAT_OK = 0, DOS_STAT_MISSING = 1, DOS_STAT_FAILED = 2 };

// The file-status query. DOS_STAT_MISSING when no such file or directory
// exists (or the drive is not ready), DOS_STAT_FAILED for any other failure.
int dos_stat(const char* path, DosFileStatus* st);

// Opens a file like fopen with the standard modes ("r", "rt", "rb", "w",
// "wt", "r+b", ...). Opening for reading only succeeds for a regular file
// and never waits for a writer, whatever the name stands for; opening for
// writing never follows a link on the disk. An "x" after "w" ("wx", "wtx")
// creates the file only when no entry of that name exists (INT 21h AH=5Bh),
// so two programs never share it. Null on failure.
FILE* dos_fopen(const char* path, const char* mode);

// Deletes a file (INT 21h AH=41h); a name that is a link on the disk is
// removed itself, never what it points to. 0, or -1 when it cannot be.
int dos_remove(const char* path);

// Renames a file (INT 21h AH=56h); as on DOS, fails when `to` exists, on
// every file system. 0, or -1 when it cannot be.
int dos_rename(const char* from, const char* to);

// While the program puts a report in place, the requests that end a run
// from outside wait (on Linux: INT, TERM and HUP); dos_hold_end(0) lets a
// waiting one through. dos_end_waiting: 1 when one waits, so the program
// gives the replacement up instead of finishing it. DOS holds nothing: its
// break ends the run through dos_discard_temporary (doscli/temporary.h).
void dos_hold_end(int hold);
int dos_end_waiting(void);

// The file-status query on an open stream: what was opened, not what the
// name stands for now. DOS_STAT_OK or DOS_STAT_FAILED.
int dos_fstat(FILE* f, DosFileStatus* st);

// The largest name database the program reads; a larger file counts as not
// there, so no file makes a lookup take more time than that.
constexpr uint32_t DOS_DB_MAX_FILE_BYTES = 4u << 20;

// An index of a name database's lines that a platform may keep, with
// whatever it needs to trust it kept behind this call; it answers exactly as
// a scan of the file from its first line would at that moment, for every
// file, including one it cannot index. upper_key holds n upper-case
// characters (1 to 63, no blank or line end), NUL-terminated.
// dos_db_index_lookup: 1 found (the value in out, cut to out_size - 1
// bytes), 0 not defined or the file unusable; dos_db_index_usable: 1 when
// the file is there and usable, 0 when not. Both give -1 when the platform
// keeps no index or leaves this call to the scan: the caller scans.
int dos_db_index_lookup(const char* path, const char* upper_key, uint32_t n, char* out, uint16_t out_size);
int dos_db_index_usable(const char* path);
