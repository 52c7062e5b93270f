// The file services of the seam on DOS: the runtime's streams, and the
// file status from DOS's directory search (INT 21h 4Eh) and the handle; the
// exclusive create is INT 21h 5Bh.
#include "platform/dosfile.h"
#include "platform/pcdata.h"

#include "dosrt/file.h"
#include "dosrt/intr.h"

int dos_stat(const char* path, DosFileStatus* st) {
    if (!path || !st || !path[0]) return DOS_STAT_MISSING;
    // The disk transfer area of the directory search, set anew for each
    // search, which is all that writes it: 43 bytes, the attribute at 15h,
    // size at 1Ah (the stack shares DS).
    uint8_t dta[44];
    Regs r = dos_regs(0x1A00);
    r.edx = (uint32_t)(uintptr_t)dta;
    rt_intr(0x21, &r);
    r = dos_regs(0x4E00);
    r.ecx = 0x16;  // hidden, system and directories too
    r.edx = (uint32_t)(uintptr_t)path;
    rt_intr(0x21, &r);
    if (r.cflag) {
        // File or path not found, no more files, invalid drive, drive not ready.
        const uint16_t e = (uint16_t)r.eax;
        return (e == 2 || e == 3 || e == 0x0F || e == 0x12 || e == 0x15) ? DOS_STAT_MISSING : DOS_STAT_FAILED;
    }
    const uint8_t attr = dta[0x15];
    *st = DosFileStatus{};
    st->kind = (attr & 0x10) ? DOS_FILE_DIRECTORY : (attr & 0x40) ? DOS_FILE_OTHER : DOS_FILE_REGULAR;
    st->size = le32(dta + 0x1A);
    return DOS_STAT_OK;
}

// "wx": INT 21h AH=5Bh creates the file only when the name is free; the
// runtime's stream then opens the empty file it made.
FILE* dos_fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    char plain[4];
    uint8_t n = 0;
    bool exclusive = false;
    for (const char* m = mode; *m; m++) {
        if (*m == 'x' && mode[0] == 'w') exclusive = true;
        else if (n < sizeof plain - 1) plain[n++] = *m;
        else return nullptr;
    }
    plain[n] = 0;
    if (!exclusive) return rt_fopen(path, mode);
    Regs r = dos_regs(0x5B00);
    r.ecx = 0;  // normal attributes
    r.edx = (uint32_t)(uintptr_t)path;
    rt_intr(0x21, &r);
    if (r.cflag) return nullptr;
    rt_dos_close((int)(r.eax & 0xFFFFu));
    FILE* f = rt_fopen(path, plain);
    if (!f) dos_remove(path);  // no stream: the name made here is not left behind
    return f;
}

int dos_remove(const char* path) {
    Regs r = dos_regs(0x4100);
    r.edx = (uint32_t)(uintptr_t)path;
    rt_intr(0x21, &r);
    return r.cflag ? -1 : 0;
}

int dos_rename(const char* from, const char* to) {
    Regs r = dos_regs(0x5600);
    r.edx = (uint32_t)(uintptr_t)from;  // DS:DX the old name, ES:DI the new one
    r.edi = (uint32_t)(uintptr_t)to;
    rt_intr(0x21, &r);
    return r.cflag ? -1 : 0;
}

// DOS has no signals to hold; a break goes to dos_discard_temporary.
void dos_hold_end(int) {}
int dos_end_waiting(void) { return 0; }

int dos_fstat(FILE* f, DosFileStatus* st) {
    const int h = rt_fhandle(f);
    if (h < 0 || !st) return DOS_STAT_FAILED;
    const int32_t at = rt_dos_seek(h, 0, 1);
    const int32_t end = at < 0 ? -1 : rt_dos_seek(h, 0, 2);
    if (end < 0 || rt_dos_seek(h, at, 0) < 0) return DOS_STAT_FAILED;
    *st = DosFileStatus{};
    st->kind = DOS_FILE_REGULAR;  // the streams refuse devices
    st->size = (uint32_t)end;
    return DOS_STAT_OK;
}

// Whether a file is there is asked of the file itself (dos/dbindex.cpp
// keeps the lookups' index).
int dos_db_index_usable(const char*) { return -1; }
