// The index of one name database in a DOS memory block: a scan per name of a
// PCI.DAT made from pci.ids reads 860 KB each time. One pass over the file
// records, for every piece that defines a key, its offset under a hash of the
// key; a lookup then reads the pieces its hash names, in file order, and the
// first whose key matches answers, as the scan's first match would. The
// index is dropped when the file's size, date or time changes; while the
// stamp is within seconds of the clock, which DOS keeps in two-second steps,
// the caller scans instead. Without memory for the block, or for a file with
// more keys than the block takes, the caller scans too.
#include <cstring>

#include "dos/far.h"
#include "dosrt/file.h"
#include "dosrt/handles.h"
#include "dosrt/intr.h"
#include "hwdb/db.h"
#include "platform/dosfile.h"
#include "platform/pcdata.h"

namespace {

// A slot: the piece's offset in the low 22 bits (files stop at 4 MB), nine
// bits of the key's hash above them, the top bit set; a free slot is 0.
constexpr uint32_t OFFSET_MASK = (1u << 22) - 1;
constexpr uint32_t USED = 0x80000000u;
constexpr uint32_t MAX_SLOTS = 65536;  // 256 KB of conventional memory at most
constexpr uint32_t PIECE_MAX = 255;

struct Index {
    bool built;         // false: none, or the file below could not be indexed
    char name[16];      // the file last tried, as given; empty: none
    uint32_t size;
    int64_t stamp;
    uint16_t segment;   // of the DOS memory block, 0: none
    uint16_t paragraphs;
    uint32_t mask;      // slots - 1
} g_index;


uint32_t hash_key(const char* k, uint32_t n, bool fold) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n; i++) h = (h ^ (uint8_t)(fold ? dos_upper(k[i]) : k[i])) * 16777619u;
    return h;
}
uint32_t tag_of(uint32_t h) { return ((h >> 23) << 22 | USED); }

uint32_t slot_at(uint32_t i) {
    uint32_t v;
    far_copy(((uint32_t)g_index.segment << 4) + i * 4, &v, 4, false);
    return v;
}
void set_slot(uint32_t i, uint32_t v) { far_copy(((uint32_t)g_index.segment << 4) + i * 4, &v, 4, true); }

void free_block() {
    if (!g_index.segment) return;
    RtRegs r = dos_regs(0x4900);
    r.es = g_index.segment;
    rt_intr(0x21, &r);
    g_index.segment = 0;
    g_index.paragraphs = 0;
}

// A block of the given paragraphs (INT 21h 48h), zeroed; false without one.
bool take_block(uint16_t paragraphs) {
    if (g_index.segment && g_index.paragraphs >= paragraphs) {
    } else {
        free_block();
        RtRegs r = dos_regs(0x4800);
        r.ebx = paragraphs;
        rt_intr(0x21, &r);
        if (r.cflag) return false;
        g_index.segment = (uint16_t)r.eax;
        g_index.paragraphs = paragraphs;
    }
    uint8_t zero[256] = {};
    for (uint32_t at = 0; at < (uint32_t)paragraphs << 4; at += sizeof zero)
        far_copy(((uint32_t)g_index.segment << 4) + at, zero, sizeof zero, true);
    return true;
}

// Records a piece that defines a key under the key's hash; false once the
// table holds more than three quarters of its slots.
bool record(const char* text, uint32_t len, uint32_t at, uint32_t* entries) {
    DbLine line;
    if (!db_parse_piece(text, len, &line)) return true;
    const uint32_t h = hash_key(line.key, line.key_len, true);
    uint32_t s = h & g_index.mask;
    while (slot_at(s)) s = (s + 1) & g_index.mask;
    set_slot(s, tag_of(h) | at);
    return ++*entries <= (g_index.mask + 1) / 4 * 3;
}

// Reads the file once and records every defining piece; false when the
// block is missing or full, or on a read error. The pass finds line ends
// with a string instruction (memchr) in 512-byte reads straight from the
// handle and parses most pieces where they lie; only a piece that runs
// across two reads is copied. (Larger reads were no faster in DOSBox and
// cost stack.)
bool build(const char* path, uint32_t size) {
    uint32_t slots = 64;
    while (slots < size / 12 && slots < MAX_SLOTS) slots <<= 1;
    if (!take_block((uint16_t)(slots / 4))) return false;
    g_index.mask = slots - 1;
    const int handle = rt_dos_open(path, 0);
    if (handle < 0) return false;
    char chunk[512];
    char piece[PIECE_MAX];
    uint32_t piece_len = 0;  // bytes of the current piece held in piece[]
    uint32_t piece_at = 0;   // the current piece's offset in the file
    uint32_t offset = 0;     // the offset of chunk[0]
    uint32_t entries = 0;
    bool ok = true;
    for (;;) {
        const int32_t got = rt_dos_read(handle, chunk, sizeof chunk);
        if (got <= 0) {
            ok = got == 0 && (!piece_len || record(piece, piece_len, piece_at, &entries));
            break;
        }
        uint32_t i = 0;
        while (ok && i < (uint32_t)got) {
            // A piece ends after its line feed or its 255th byte.
            const uint32_t room = PIECE_MAX - piece_len;
            const uint32_t span = (uint32_t)got - i < room ? (uint32_t)got - i : room;
            const char* lf = (const char*)std::memchr(chunk + i, '\n', span);
            const uint32_t take = lf ? (uint32_t)(lf - (chunk + i)) + 1 : span;
            const bool ends = lf || take == room;
            if (!ends || piece_len) {
                std::memcpy(piece + piece_len, chunk + i, take);
                piece_len += take;
            }
            if (ends) {
                ok = piece_len ? record(piece, piece_len, piece_at, &entries) : record(chunk + i, take, piece_at, &entries);
                piece_len = 0;
                piece_at = offset + i + take;
            }
            i += take;
        }
        offset += (uint32_t)got;
        if (!ok) break;
    }
    rt_dos_close(handle);
    return ok && offset == size;
}

// Whether a file stamp (date << 16 | time, as DOS keeps them) lies within
// four seconds of the clock on the same day: DOS stamps in two-second
// steps, so a rewrite of the same size may not show in such a stamp yet.
bool is_young(int64_t stamp) {
    RtRegs d = dos_regs(0x2A00);
    rt_intr(0x21, &d);
    RtRegs t = dos_regs(0x2C00);
    rt_intr(0x21, &t);
    const uint32_t year = d.ecx & 0xFFFF, month = (d.edx >> 8) & 0xFF, day = d.edx & 0xFF;
    const uint32_t today = ((year - 1980) << 9) | (month << 5) | day;
    const uint32_t now = ((t.ecx >> 8) & 0xFF) * 3600 + (t.ecx & 0xFF) * 60 + ((t.edx >> 8) & 0xFF);
    const uint32_t date = (uint32_t)(stamp >> 16) & 0xFFFF, time = (uint32_t)stamp & 0xFFFF;
    const uint32_t then = (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
    if (date != today) return false;
    return (now > then ? now - then : then - now) <= 4;
}

bool same_name(const char* a, const char* b) {
    for (;; a++, b++) {
        if (dos_upper(*a) != dos_upper(*b)) return false;
        if (!*a) return true;
    }
}

}  // namespace

int dos_db_index_lookup(const char* path, const char* upper_key, uint32_t n, char* out, uint16_t out_size) {
    if (std::strlen(path) >= sizeof g_index.name) return -1;
    DosFileStatus st;
    if (dos_stat(path, &st) != DOS_STAT_OK || st.kind != DOS_FILE_REGULAR || st.size > DOS_DB_MAX_FILE_BYTES)
        return -1;  // the scan finds the file missing or unusable and says so
    if (is_young(st.mtime_ns)) return -1;  // just written: the scan reads what is there now
    if (!same_name(path, g_index.name) || g_index.size != st.size || g_index.stamp != st.mtime_ns) {
        // A file the index could not take is not read again until it changes.
        g_index.built = build(path, (uint32_t)st.size);
        std::strcpy(g_index.name, path);
        g_index.size = (uint32_t)st.size;
        g_index.stamp = st.mtime_ns;
    }
    if (!g_index.built) return -1;
    const uint32_t h = hash_key(upper_key, n, false);
    RtFile* f = nullptr;
    int found = 0;
    for (uint32_t s = h & g_index.mask;; s = (s + 1) & g_index.mask) {
        const uint32_t v = slot_at(s);
        if (!v) break;
        if ((v & ~OFFSET_MASK) != tag_of(h)) continue;
        if (!f && !(f = rt_fopen(path, "rb"))) return -1;
        char piece[PIECE_MAX + 1];
        if (rt_fseek(f, (long)(v & OFFSET_MASK), 0) != 0) {
            found = -1;
            break;
        }
        const uint32_t got = (uint32_t)rt_fread(piece, 1, PIECE_MAX, f);
        const char* lf = (const char*)std::memchr(piece, '\n', got);
        DbLine line;
        if (!db_parse_piece(piece, lf ? (uint32_t)(lf - piece) + 1 : got, &line) || line.key_len != n) continue;
        uint32_t i = 0;
        while (i < n && dos_upper(line.key[i]) == upper_key[i]) i++;
        if (i < n) continue;
        const uint32_t len = line.value_len < (uint32_t)out_size - 1 ? line.value_len : (uint32_t)out_size - 1;
        std::memcpy(out, line.value, len);
        out[len] = 0;
        found = 1;
        break;
    }
    if (f) rt_fclose(f);
    return found;
}
