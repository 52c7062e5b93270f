// The DOS program's name-database readers built for this machine: the DOS
// index (dos/dbindex.cpp), the DOS file status (dos/dosfile.cpp) and the DOS
// runtime's streams (dosrt/file.cpp), on one file that lives in memory, with
// DOS's services and the memory below 1 MB faked. For every input the index
// must answer as the scan through the same streams does, with tables of
// every size, with memory short and with any BIOS tick count as its key.
//
// Input: one byte for the paragraphs DOS has free (0: plenty), two for the
// tick count, then the file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/far.h"
#include "dosrt/file.h"
#include "dosrt/handles.h"
#include "dosrt/intr.h"
#include "hwdb/db.h"
#include "platform/dbline.h"
#include "platform/dosfile.h"

// The DOS side's seam functions under names of their own: the seam itself is
// served below, so the scan can be chosen and the streams handed over.
#define dos_fopen dos_side_fopen
#define dos_fstat dos_side_fstat
#define dos_db_index_lookup dos_side_index_lookup
#define FILE RtFile
#include "../dos/dosfile.cpp"
#undef FILE
#include "../dos/dbindex.cpp"
#undef dos_fopen
#undef dos_fstat
#undef dos_db_index_lookup

namespace {

// ---- the machine: memory below 1 MB, DOS's memory blocks, handles ----------

uint8_t g_low[1 << 20];
constexpr uint16_t ARENA = 0x2000;    // the free memory DOS hands out
constexpr uint16_t ARENA_END = 0xA000;
uint16_t g_free_paragraphs;           // what DOS has free for this input
bool g_block_taken;

const uint8_t* g_file;
uint32_t g_file_size;
uint32_t g_stamp;  // changes with every input: each is a new file to the index

struct Handle {
    bool open;
    uint32_t pos;
} g_handles[8];

// The program passes near pointers as 32-bit offsets; here they are the low
// half of an address on the stack or in the program's data.
uint8_t* near_ptr(uint32_t low) {
    int here;
    for (uintptr_t anchor : {(uintptr_t)&here, (uintptr_t)g_low}) {
        const uintptr_t p = (anchor & ~(uintptr_t)0xFFFFFFFFu) | low;
        if (p - (anchor - ((uintptr_t)64 << 20)) < ((uintptr_t)128 << 20)) return (uint8_t*)p;
    }
    std::abort();
}

uint8_t* g_dta_at;  // the disk transfer area the program set

}  // namespace

void far_copy(uint32_t phys, void* near, uint32_t n, bool to_far) {
    for (uint32_t i = 0; i < n; i++) {
        uint8_t& b = g_low[(phys + i) & 0xFFFFF];
        if (to_far)
            b = ((uint8_t*)near)[i];
        else
            ((uint8_t*)near)[i] = b;
    }
}

uint32_t far_read32(uint16_t seg, uint16_t off) {
    uint32_t v;
    far_copy(((uint32_t)seg << 4) + off, &v, 4, false);
    return v;
}

void far_write32(uint16_t seg, uint16_t off, uint32_t v) { far_copy(((uint32_t)seg << 4) + off, &v, 4, true); }

extern "C" {
uint16_t rt_data_segment = 0x1000;
uint16_t rt_psp_segment = 0x0FF0;
uint16_t rt_end_segment = ARENA;

void rt_intr(uint8_t vector, Regs* r) {
    if (vector != 0x21) std::abort();
    r->cflag = 0;
    switch ((r->eax >> 8) & 0xFF) {
        case 0x1A: g_dta_at = near_ptr(r->edx); break;
        case 0x4E:  // only the one file exists, under any name
            std::memset(g_dta_at, 0, 43);
            g_dta_at[0x15] = 0x20;
            g_dta_at[0x16] = (uint8_t)g_stamp;
            g_dta_at[0x17] = (uint8_t)(g_stamp >> 8);
            g_dta_at[0x18] = (uint8_t)(0x21 + (g_stamp >> 16));  // from 1 January 1980 on
            g_dta_at[0x19] = (uint8_t)((0x21 + (g_stamp >> 16)) >> 8);
            for (int i = 0; i < 4; i++) g_dta_at[0x1A + i] = (uint8_t)(g_file_size >> (8 * i));
            break;
        case 0x48: {
            const uint32_t want = r->ebx & 0xFFFF;
            const uint16_t room = g_block_taken ? 0 : g_free_paragraphs;
            if (want > room) {
                r->cflag = 1;
                r->eax = 8;
                r->ebx = room;
            } else {
                g_block_taken = true;
                r->eax = ARENA;
            }
            break;
        }
        case 0x49:
            if (r->es != ARENA || !g_block_taken) std::abort();
            g_block_taken = false;
            break;
        case 0x2A:  // 18 December 2026
            r->ecx = 2026;
            r->edx = 12 << 8 | 18;
            break;
        case 0x2C:
            r->ecx = 12 << 8 | 30;
            r->edx = 0;
            break;
        default: r->cflag = 1; r->eax = 5;
    }
}

int rt_dos_open(const char*, uint8_t access) {
    if (access != 0) return -1;
    for (int h = 0; h < 8; h++) {
        if (!g_handles[h].open) {
            g_handles[h] = Handle{true, 0};
            return h + 5;
        }
    }
    return -1;
}
int rt_dos_create(const char*) { return -1; }
int32_t rt_dos_read(int h, void* dst, uint16_t n) {
    Handle& f = g_handles[h - 5];
    if (!f.open) std::abort();
    const uint32_t k = f.pos >= g_file_size ? 0 : g_file_size - f.pos < n ? g_file_size - f.pos : n;
    std::memcpy(dst, g_file + f.pos, k);
    f.pos += k;
    return (int32_t)k;
}
int32_t rt_dos_write(int, const void*, uint16_t) { return -1; }
int32_t rt_dos_seek(int h, int32_t off, uint8_t whence) {
    Handle& f = g_handles[h - 5];
    if (!f.open) std::abort();
    const int64_t at = (whence == 0 ? 0 : whence == 1 ? (int64_t)f.pos : (int64_t)g_file_size) + off;
    if (at < 0) return -1;
    f.pos = (uint32_t)at;
    return (int32_t)at;
}
int rt_dos_close(int h) {
    if (!g_handles[h - 5].open) std::abort();
    g_handles[h - 5].open = false;
    return 0;
}
int rt_dos_is_device(int) { return 0; }
}

// ---- the seam as the lookup sees it ------------------------------------------

namespace {

bool g_plain_scan;
RtFile* g_stream;  // the DOS stream behind the one file the lookup has open

ssize_t stream_read(void* cookie, char* buf, size_t n) { return (ssize_t)rt_fread(buf, 1, n, (RtFile*)cookie); }
int stream_close(void* cookie) {
    g_stream = nullptr;
    return rt_fclose((RtFile*)cookie);
}

}  // namespace

FILE* dos_fopen(const char* path, const char* mode) {
    RtFile* r = dos_side_fopen(path, mode);
    if (!r) return nullptr;
    if (g_stream) std::abort();  // one database at a time
    cookie_io_functions_t io = {stream_read, nullptr, nullptr, stream_close};
    FILE* f = fopencookie(r, "r", io);
    if (!f) std::abort();
    g_stream = r;
    return f;
}

int dos_fstat(FILE*, DosFileStatus* st) { return g_stream ? dos_side_fstat(g_stream, st) : DOS_STAT_FAILED; }

int dos_db_index_lookup(const char* path, const char* upper_key, uint32_t n, char* out, uint16_t out_size) {
    return g_plain_scan ? -1 : dos_side_index_lookup(path, upper_key, n, out, out_size);
}

namespace {

// The key a line of the file starts with (up to 80 bytes, to a blank or line end).
std::string key_at(uint32_t pos) {
    std::string k;
    while (pos < g_file_size && k.size() < 80) {
        char c = (char)g_file[pos++];
        if (c == ' ' || c == '\t' || c == '\n' || c == 0) break;
        k += c;
    }
    return k;
}

void same_answers(const char* key) {
    char scanned[256];
    g_plain_scan = true;
    const int found = db_lookup("FUZZ.DAT", key, scanned, sizeof scanned);
    g_plain_scan = false;
    for (uint16_t size : {(uint16_t)256, (uint16_t)7, (uint16_t)1}) {
        char indexed[256];
        if (db_lookup("FUZZ.DAT", key, indexed, size) != found) std::abort();
        if (std::strlen(indexed) > (size_t)size - 1 || std::strncmp(indexed, scanned, (size_t)size - 1) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size - 3 > DOS_DB_MAX_FILE_BYTES) return 0;
    g_free_paragraphs = data[0] ? data[0] : ARENA_END - ARENA;
    const uint16_t ticks = (uint16_t)(data[1] | data[2] << 8);
    g_low[0x46C] = (uint8_t)ticks;
    g_low[0x46D] = (uint8_t)(ticks >> 8);
    g_file = data + 3;
    g_file_size = (uint32_t)(size - 3);
    g_stamp++;

    if (!db_file_exists("FUZZ.DAT")) std::abort();
    same_answers("V:8086");
    same_answers(key_at(0).c_str());
    // Keys of lines from the middle and the end, past what a small table takes.
    for (uint32_t from : {g_file_size / 2, g_file_size - g_file_size / 8}) {
        const uint8_t* lf = (const uint8_t*)std::memchr(g_file + from, '\n', g_file_size - from);
        if (lf) same_answers(key_at((uint32_t)(lf - g_file) + 1).c_str());
    }
    for (const Handle& h : g_handles) {
        if (h.open) std::abort();  // every handle closed again
    }
    return 0;
}
