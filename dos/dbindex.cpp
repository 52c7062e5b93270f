// The index of one name database in a DOS memory block: a scan per name of a
// PCI.DAT made from pci.ids reads 860 KB each time. One pass over the file
// records, for the first piece that defines each key, its offset under a hash
// of the key; a lookup reads the pieces its hash names and the first whose
// key matches answers, as the scan's first match would.
//
// No file can make the index slow: the hash is keyed with the BIOS tick count
// at each build, so keys made to collide in it once do not collide the next
// time (only identical keys always do, and cost one slot); the build spends a
// bounded number of probes and of reads to tell keys apart; and when the
// table is full (more keys than it takes, or memory short) the index covers
// the pieces before that point and a lookup it cannot answer reads only the
// rest of the file. The index is dropped when the file's size, date or time
// changes; while the stamp is within seconds of the clock, which DOS keeps in
// two-second steps, the caller scans instead.
#include <cstring>

#include "dos/far.h"
#include "dosrt/handles.h"
#include "dosrt/intr.h"
#include "platform/dbline.h"
#include "platform/dosfile.h"
#include "platform/pcdata.h"

namespace {

// A slot: the piece's offset in the low 22 bits (files stop at 4 MB), nine
// bits of the key's hash above them (never all zero), and a top bit set when
// a later key with the same bits was not told apart from this one while the
// index was built; a free slot is 0.
constexpr uint32_t OFFSET_MASK = (1u << 22) - 1;
constexpr uint32_t SHARED = 0x80000000u;
constexpr uint32_t TAG_MASK = ~OFFSET_MASK & ~SHARED;
constexpr uint32_t MIN_SLOTS = 64;
constexpr uint32_t MAX_SLOTS = 65536;  // 256 KB of conventional memory at most
constexpr uint32_t PIECE_MAX = 255;
static_assert(DOS_DB_MAX_FILE_BYTES <= OFFSET_MASK + 1, "piece offsets must fit a slot");

struct Index {
    bool built;         // false: none, or the file below could not be read
    char name[16];      // the file last tried, as given; empty: none
    bool tail_known;    // tail_firsts holds every key of the rest of the file
    uint32_t size;
    uint32_t stamp;     // DOS date << 16 | time
    uint32_t tail;      // pieces from here on are not in the table
    uint32_t seed;      // the hash's key
    uint16_t segment;   // of the DOS memory block, 0: none
    uint16_t paragraphs;
    uint32_t mask;      // slots - 1
    // The first characters (upper case, seven bits) of the keys past the
    // table, once a lookup has read all of them: a key that starts with
    // none of them is not there, and the page's next lookups read no more.
    uint8_t tail_firsts[16];
} g_index;

constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;


uint32_t hash_key(const char* k, uint32_t n, bool fold) {
    uint32_t h = g_index.seed ^ n;
    for (uint32_t i = 0; i < n; i++) h = (h ^ (uint8_t)(fold ? dos_upper(k[i]) : k[i])) * 16777619u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ (h >> 16);
}
uint32_t tag_of(uint32_t h) {
    const uint32_t t = (h >> 9) & TAG_MASK;
    return t ? t : 1u << 22;
}

// Slot i lies in the paragraph segment + i / 4.
uint32_t slot_at(uint32_t i) { return far_read32((uint16_t)(g_index.segment + (i >> 2)), (uint16_t)((i & 3) * 4)); }
void set_slot(uint32_t i, uint32_t v) { far_write32((uint16_t)(g_index.segment + (i >> 2)), (uint16_t)((i & 3) * 4), v); }

void free_block() {
    if (!g_index.segment) return;
    Regs r = dos_regs(0x4900);
    r.es = g_index.segment;
    rt_intr(0x21, &r);
    g_index.segment = 0;
    g_index.paragraphs = 0;
}

// A zeroed block for as many slots as wanted, or for fewer when memory is
// short (INT 21h 48h); the slot count, 0 without a block.
uint32_t take_block(uint32_t slots) {
    if (!g_index.segment || g_index.paragraphs < slots / 4) {
        free_block();
        Regs r = dos_regs(0x4800);
        r.ebx = slots / 4;
        rt_intr(0x21, &r);
        if (r.cflag) {
            // BX: the largest block there is.
            const uint32_t room = (r.ebx & 0xFFFF) * 4;
            while (slots > room && slots > MIN_SLOTS) slots >>= 1;
            if (slots > room) return 0;
            r = dos_regs(0x4800);
            r.ebx = slots / 4;
            rt_intr(0x21, &r);
            if (r.cflag) return 0;
        }
        g_index.segment = (uint16_t)r.eax;
        g_index.paragraphs = (uint16_t)(slots / 4);
    }
    if (slots > (uint32_t)g_index.paragraphs * 4) slots = (uint32_t)g_index.paragraphs * 4;
    uint8_t zero[256] = {};
    for (uint32_t at = 0; at < slots * 4; at += sizeof zero)
        far_copy(((uint32_t)g_index.segment << 4) + at, zero, sizeof zero, true);
    return slots;
}

// The piece at `at` read into buf (PIECE_MAX bytes): 1 when it defines a
// key (in line), 0 when not, -1 when it cannot be read.
int read_piece(int handle, uint32_t at, char* buf, DbLine* line) {
    if (rt_dos_seek(handle, (int32_t)at, 0) != (int32_t)at) return -1;
    const int32_t got = rt_dos_read(handle, buf, PIECE_MAX);
    if (got < 0) return -1;
    const char* lf = (const char*)std::memchr(buf, '\n', (uint32_t)got);
    return db_parse_piece(buf, lf ? (uint32_t)(lf - buf) + 1 : (uint32_t)got, line) ? 1 : 0;
}

bool same_key(const DbLine& line, const char* k, uint32_t n, bool fold) {
    if (line.key_len != n) return false;
    for (uint32_t i = 0; i < n; i++) {
        if (dos_upper(line.key[i]) != (fold ? dos_upper(k[i]) : k[i])) return false;
    }
    return true;
}

// What a pass over the file does with each piece: false stops the pass.
struct Pass {
    bool (*visit)(Pass* p, const char* text, uint32_t len, uint32_t at);
    int handle;          // the file read in sequence
    int lookup_handle;   // the same file, for pieces read back
    uint32_t stop_at;    // the piece the visit stopped at
    // The build's bounds and counts.
    bool failed;
    uint32_t pieces, entries, probes, reads;
    // A piece read back to tell keys apart, and the slot it belongs to (a
    // run of one key then costs one read).
    char* earlier;
    DbLine earlier_line;
    uint32_t earlier_slot;
    // The key of the last piece that defined one, as written: a run of
    // lines with the same key costs a comparison each.
    char last_key[DB_KEY_MAX];
    uint32_t last_len;
    // The scan's key and answer, and whether it notes the first characters.
    bool note_firsts;
    const char* key;
    uint32_t n;
    char* out;
    uint16_t out_size;
    int found;
};

// Reads the file from `from` (a piece's start) to its end in 512-byte reads
// straight from the handle and hands every piece to the visit, as a 256-byte
// line buffer reads them: up to and including a line feed, at most 255 bytes.
// Line ends past a piece's first 12 bytes are found with a string
// instruction (memchr), and most pieces are parsed where they lie; only a piece that runs across two reads is copied.
// 1 when the visit stopped the pass, 0 at the end of the file, -1 on a read
// error. (Larger reads were no faster in DOSBox and cost stack.)
int each_piece(Pass* p, uint32_t from) {
    if (rt_dos_seek(p->handle, (int32_t)from, 0) != (int32_t)from) return -1;
    char chunk[512];
    char piece[PIECE_MAX];
    uint32_t piece_len = 0;  // bytes of the current piece held in piece[]
    uint32_t piece_at = from;
    uint32_t offset = from;  // the offset of chunk[0]
    for (;;) {
        const int32_t got = rt_dos_read(p->handle, chunk, sizeof chunk);
        if (got < 0) return -1;
        if (got == 0) {
            if (piece_len && !p->visit(p, piece, piece_len, piece_at)) return 1;
            return 0;
        }
        uint32_t i = 0;
        while (i < (uint32_t)got) {
            const uint32_t room = PIECE_MAX - piece_len;
            const uint32_t span = (uint32_t)got - i < room ? (uint32_t)got - i : room;
            // Short lines end within a few bytes, found by a plain loop
            // without a string instruction's setup; longer ones by memchr.
            const char* lf = nullptr;
            const uint32_t quick = span < 12 ? span : 12;
            for (uint32_t j = 0; j < quick; j++) {
                if (chunk[i + j] == '\n') {
                    lf = chunk + i + j;
                    break;
                }
            }
            if (!lf && span > quick) lf = (const char*)std::memchr(chunk + i + quick, '\n', span - quick);
            const uint32_t take = lf ? (uint32_t)(lf - (chunk + i)) + 1 : span;
            const bool ends = lf || take == room;
            if (!ends || piece_len) {
                std::memcpy(piece + piece_len, chunk + i, take);
                piece_len += take;
            }
            if (ends) {
                const bool more = piece_len ? p->visit(p, piece, piece_len, piece_at)
                                            : p->visit(p, chunk + i, take, piece_at);
                if (!more) return 1;
                piece_len = 0;
                piece_at = offset + i + take;
            }
            i += take;
        }
        offset += (uint32_t)got;
    }
}

// Records the first piece that defines each key. Keys whose hashes share a
// slot's bits are told apart by reading the earlier piece back, within a
// budget of reads; past it the slot is marked and lookups that meet it read
// on in the file. Stops (the rest of the file left to the lookups' reading)
// when the table is three quarters full or the probes run over their budget.
bool record(Pass* p, const char* text, uint32_t len, uint32_t at) {
    DbLine line;
    p->pieces++;
    if (!db_piece_key(text, len, &line)) return true;
    if (line.key_len == p->last_len) {
        uint32_t i = 0;
        while (i < line.key_len && line.key[i] == p->last_key[i]) i++;
        if (i == line.key_len) return true;
    }
    p->last_len = line.key_len;
    for (uint32_t i = 0; i < line.key_len; i++) p->last_key[i] = line.key[i];
    if (p->entries >= (g_index.mask + 1) / 4 * 3 || p->probes > 8 * p->pieces + MIN_SLOTS) {
        p->stop_at = at;
        return false;
    }
    const uint32_t h = hash_key(line.key, line.key_len, true);
    const uint32_t tag = tag_of(h);
    for (uint32_t s = h & g_index.mask;; s = (s + 1) & g_index.mask, p->probes++) {
        const uint32_t v = slot_at(s);
        if (!v) {
            set_slot(s, tag | at);
            p->entries++;
            return true;
        }
        if ((v & TAG_MASK) != tag) continue;
        if (p->earlier_slot != s) {
            if (p->reads > MIN_SLOTS + p->pieces / 64) {
                if (!(v & SHARED)) set_slot(s, v | SHARED);
                return true;
            }
            p->reads++;
            if (read_piece(p->lookup_handle, v & OFFSET_MASK, p->earlier, &p->earlier_line) != 1) {
                p->failed = true;  // a piece recorded before no longer reads as one
                return false;
            }
            p->earlier_slot = s;
        }
        if (same_key(p->earlier_line, line.key, line.key_len, true)) return true;  // a later entry of a key recorded
    }
}

// Builds the table for the file; false without memory or on a read error.
bool build(const char* path, uint32_t size) {
    uint32_t slots = MIN_SLOTS;
    while (slots < size / 6 && slots < MAX_SLOTS) slots <<= 1;  // lines of 8 bytes fill three quarters
    slots = take_block(slots);
    if (!slots) return false;
    g_index.mask = slots - 1;
    uint32_t ticks;
    far_copy(0x46C, &ticks, 4, false);
    g_index.seed = ticks * 0x9E3779B1u ^ 0x5BD1E995u;
    char earlier[PIECE_MAX];
    Pass p = {};
    p.visit = record;
    p.earlier = earlier;
    p.earlier_slot = NO_SLOT;
    p.handle = rt_dos_open(path, 0);
    p.lookup_handle = p.handle < 0 ? -1 : rt_dos_open(path, 0);
    int r = -1;
    if (p.lookup_handle >= 0) r = each_piece(&p, 0);
    if (p.lookup_handle >= 0) rt_dos_close(p.lookup_handle);
    if (p.handle >= 0) rt_dos_close(p.handle);
    g_index.tail_known = false;
    if (r < 0 || p.failed) return false;
    g_index.tail = r == 1 ? p.stop_at : size;
    return true;
}

bool scan_visit(Pass* p, const char* text, uint32_t len, uint32_t) {
    // Most pieces differ from the key in its first character: they cost no parse.
    const char* k = text;
    while (k < text + len && db_is_blank(*k)) k++;
    if (k == text + len) return true;
    const uint8_t first = (uint8_t)dos_upper(*k) & 0x7F;
    if (p->note_firsts) g_index.tail_firsts[first >> 3] |= (uint8_t)(1u << (first & 7));
    if (dos_upper(*k) != p->key[0]) return true;
    DbLine line;
    if (!db_parse_piece(text, len, &line) || !same_key(line, p->key, p->n, false)) return true;
    p->found = db_copy_value(line, p->out, p->out_size);
    return false;
}

// The scan from `from` (a piece's start) on: 1 found, 0 not, -1 read error.
int scan_from(int handle, uint32_t from, const char* upper_key, uint32_t n, char* out, uint16_t out_size) {
    Pass p = {};
    // A scan of the whole rest that finds nothing has seen every key there.
    p.note_firsts = from == g_index.tail && !g_index.tail_known;
    if (p.note_firsts) std::memset(g_index.tail_firsts, 0, sizeof g_index.tail_firsts);
    p.visit = scan_visit;
    p.handle = handle;
    p.key = upper_key;
    p.n = n;
    p.out = out;
    p.out_size = out_size;
    const int r = each_piece(&p, from);
    if (r == 0 && p.note_firsts) g_index.tail_known = true;
    return r < 0 ? -1 : p.found;
}

// Whether a file stamp (date << 16 | time, as DOS keeps them) lies within
// four seconds of the clock on the same day: DOS stamps in two-second
// steps, so a rewrite of the same size may not show in such a stamp yet.
bool is_young(uint32_t stamp) {
    Regs d = dos_regs(0x2A00);
    rt_intr(0x21, &d);
    Regs t = dos_regs(0x2C00);
    rt_intr(0x21, &t);
    const uint32_t year = d.ecx & 0xFFFF, month = (d.edx >> 8) & 0xFF, day = d.edx & 0xFF;
    const uint32_t today = ((year - 1980) << 9) | (month << 5) | day;
    const uint32_t now = ((t.ecx >> 8) & 0xFF) * 3600 + (t.ecx & 0xFF) * 60 + ((t.edx >> 8) & 0xFF);
    const uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
    const uint32_t then = (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
    if (date != today) return false;
    return (now > then ? now - then : then - now) <= 4;
}

// The file's size and stamp from DOS's directory search (INT 21h 4Eh): the
// attribute at 15h, time at 16h, date at 18h, size at 1Ah. False when it is
// not a regular file the program reads.
bool file_stamp(const char* path, uint32_t* size, uint32_t* stamp) {
    uint8_t dta[43];  // the search's disk transfer area, for this call
    Regs r = dos_regs(0x1A00);
    r.edx = (uint32_t)(uintptr_t)dta;
    rt_intr(0x21, &r);
    r = dos_regs(0x4E00);
    r.ecx = 0x06;  // hidden and system files too
    r.edx = (uint32_t)(uintptr_t)path;
    rt_intr(0x21, &r);
    if (r.cflag || (dta[0x15] & 0x50)) return false;
    *size = le32(dta + 0x1A);
    *stamp = (uint32_t)le16(dta + 0x18) << 16 | le16(dta + 0x16);
    return *size <= DOS_DB_MAX_FILE_BYTES;
}

bool same_name(const char* a, const char* b) {
    for (;; a++, b++) {
        if (dos_upper(*a) != dos_upper(*b)) return false;
        if (!*a) return true;
    }
}

// The lookup in a built index: the pieces the key's hash names, then, when
// a marked slot or the part of the file past the table may hold the key,
// the file read on from there. (A function of its own: its piece buffer is
// not on the stack while the index is built.)
[[gnu::noinline]] int probe(const char* path, const char* upper_key, uint32_t n, char* out, uint16_t out_size) {
    const int handle = rt_dos_open(path, 0);
    if (handle < 0) return -1;
    const uint32_t h = hash_key(upper_key, n, false);
    const uint32_t tag = tag_of(h);
    char piece[PIECE_MAX];
    int found = -2;  // not yet known
    for (uint32_t s = h & g_index.mask; found == -2; s = (s + 1) & g_index.mask) {
        const uint32_t v = slot_at(s);
        if (!v) break;
        if ((v & TAG_MASK) != tag) continue;
        DbLine line;
        const int r = read_piece(handle, v & OFFSET_MASK, piece, &line);
        if (r < 0)
            found = -1;
        else if (r == 1 && same_key(line, upper_key, n, false))
            found = db_copy_value(line, out, out_size);
        else if (v & SHARED)
            found = scan_from(handle, v & OFFSET_MASK, upper_key, n, out, out_size);  // the key may follow it
    }
    if (found == -2) {
        const uint8_t first = (uint8_t)upper_key[0] & 0x7F;
        const bool maybe = !g_index.tail_known || (g_index.tail_firsts[first >> 3] >> (first & 7) & 1);
        found = g_index.tail < g_index.size && maybe ? scan_from(handle, g_index.tail, upper_key, n, out, out_size) : 0;
    }
    rt_dos_close(handle);
    return found;
}

}  // namespace

int dos_db_index_lookup(const char* path, const char* upper_key, uint32_t n, char* out, uint16_t out_size) {
    if (std::strlen(path) >= sizeof g_index.name) return -1;
    uint32_t size, stamp;
    if (!file_stamp(path, &size, &stamp)) return -1;  // the scan finds the file missing or unusable and says so
    if (is_young(stamp)) return -1;  // just written: the scan reads what is there now
    if (!same_name(path, g_index.name) || g_index.size != size || g_index.stamp != stamp) {
        // A file the index could not take is not read again until it changes.
        g_index.built = build(path, size);
        std::strcpy(g_index.name, path);
        g_index.size = size;
        g_index.stamp = stamp;
    }
    if (!g_index.built) return -1;
    return probe(path, upper_key, n, out, out_size);
}
