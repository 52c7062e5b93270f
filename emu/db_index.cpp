// The index of a name database that the Linux port keeps: the bytes of the
// file last used, with an open-addressing hash table of the lines that define
// a key first. A scan per name is far too slow for a PCI page with a PCI.DAT
// of twenty thousand lines. Every call asks for the file's status and
// compares its identity and change stamps with those the index was built
// from; any difference means the file is read again, so an added, edited or
// removed file takes effect at the very next lookup. While the stamps are
// young (DB_YOUNG_NS), each call rereads the file and compares its bytes,
// since a rewrite of the same size within one clock tick would keep them.
// The hash is keyed afresh for every run, so no file can be made to collide
// in it; a file whose keys still crowd the table beyond the probe budget is
// answered by a scan of the bytes kept, as the program's scan would answer.
//
// The index reads lines as the program's own scan does (the same pieces of a
// 256-byte line buffer, the same key rules); the tests and the fuzz target
// hold the two to the same answers.
#include "emu/db_index.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>

#include "emu/dos_files.h"
#include "platform/dbline.h"
#include "platform/dosfile.h"
#include "platform/pcdata.h"

namespace {

constexpr int LINE_BUF = 256;            // a piece is at most 255 bytes, the line feed included
constexpr uint32_t PIECE_MAX = LINE_BUF - 1;

// A slot holds the offset of the piece that defines a key in its low 22
// bits, nine more bits of the key's hash above them (so most probes of a
// foreign key end without reading the file's bytes) and a set top bit; a
// free slot is zero, so the table starts out free in untouched memory.
constexpr int OFFSET_BITS = 22;
constexpr uint32_t OFFSET_MASK = (1u << OFFSET_BITS) - 1;
constexpr uint32_t USED = 0x80000000u;
constexpr uint32_t FREE = 0;
constexpr uint32_t MIN_SLOTS = 64;
static_assert(DOS_DB_MAX_FILE_BYTES <= (1u << OFFSET_BITS), "piece offsets must fit a slot");
uint32_t tag_of(uint32_t h) { return (h & ~OFFSET_MASK) | USED; }
// Every key but the 224 of one byte takes five bytes or more ("Kx v" and a
// line end), so no file within the limit fills the largest table.
static_assert(224 + DOS_DB_MAX_FILE_BYTES / 5 + 1 < INDEX_MAX_SLOTS, "the index must take every key of a full file");

// The bytes of the file last read, with room for the one byte that shows a
// file grew beyond the limit and for word reads past the end.
constexpr uint32_t PADDING = 16;
char g_content[DOS_DB_MAX_FILE_BYTES + PADDING];
uint32_t g_slots[INDEX_MAX_SLOTS];
uint32_t g_slots_used;  // g_slots beyond this were never written
char g_chunk[1 << 16];  // compares a young file with the bytes kept

struct IndexState {
    bool built;          // g_content and g_slots describe the file with `stamp`
    bool usable;         // the index could take every key of it
    bool young;          // its stamps were too close to the clock to trust alone
    emu::HostFileStatus stamp;
    uint32_t size;
    uint32_t mask;       // slot count - 1
    uint32_t max_probe;  // the farthest any key lies from its first slot
} g_index;

bool g_plain_scan = false;
uint32_t g_probe_budget = 8;

// The key of the hash, drawn once per run.
uint64_t hash_seed() {
    static const uint64_t seed = [] {
        std::random_device rd;
        return (uint64_t)rd() << 32 ^ rd() ^ (uint64_t)emu::host_clock_ns();
    }();
    return seed;
}


// The key scan and its hash go eight bytes at a time (the index is built
// for every file that changes, so its speed is the lookup's speed).
static_assert(std::endian::native == std::endian::little, "words are read little-endian");
constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGHS = 0x8080808080808080ull;

uint64_t load_word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Flags the bytes below 21h (control characters and the blank); the lowest
// flag is exact, the ones above it may be false.
uint64_t below_21h(uint64_t w) { return (w - ONES * 0x21) & ~w & HIGHS; }

constexpr uint64_t HASH_MUL = 0x9E3779B97F4A7C15ull;
constexpr uint64_t WORD_MASK[8] = {0,
                                   0xFFull,
                                   0xFFFFull,
                                   0xFFFFFFull,
                                   0xFFFFFFFFull,
                                   0xFFFFFFFFFFull,
                                   0xFFFFFFFFFFFFull,
                                   0xFFFFFFFFFFFFFFull};

// One word of a key into the hash; `keep` masks the bytes beyond the key.
// The hash sees each byte with its 20h bit set, which a-z and A-Z share (so
// do a few other pairs, which the key comparison tells apart).
[[gnu::always_inline]] inline uint64_t hash_word(uint64_t h, uint64_t w, uint64_t keep = ~0ull) {
    return (h ^ ((w | ONES * 0x20) & keep)) * HASH_MUL;
}

[[gnu::always_inline]] inline uint32_t hash_end(uint64_t h) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return (uint32_t)(h >> 32);
}

// The hash of a key of n bytes at k, the same for every letter case. Words
// are read past the key (the caller's buffer holds them).
[[gnu::always_inline]] inline uint32_t key_hash(const char* k, uint32_t n) {
    uint64_t h = n ^ hash_seed();
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) h = hash_word(h, load_word(k + i));
    if (i < n) h = hash_word(h, load_word(k + i), WORD_MASK[n - i]);
    return hash_end(h);
}

// The end of the key that starts at p: the first NUL, CR, LF, blank or tab,
// but no farther than limit.
[[gnu::always_inline]] inline const char* key_end(const char* p, const char* limit) {
    for (;;) {
        const uint64_t m = below_21h(load_word(p));
        if (!m) {
            p += 8;
        } else {
            p += std::countr_zero(m) / 8;
            if (p >= limit || db_ends_key(*p)) break;
            p++;  // another control character is part of the key
        }
        if (p >= limit) break;
    }
    return p < limit ? p : limit;
}

// The usual line, read a word at a time: a key of at most 15 bytes at the
// very start, one blank and a value that starts with a printable byte. Its
// key length, hash and value start; false for any other line, which the
// general rules then read. At least 18 bytes of the piece must follow.
[[gnu::always_inline]] inline bool usual_line(const char* piece, uint32_t* n_out, uint32_t* h_out,
                                              const char** value) {
    const uint64_t w0 = load_word(piece);
    const uint8_t first = (uint8_t)w0;
    if (first <= 0x20 || first == '#' || first == ';') return false;
    uint64_t m = below_21h(w0);
    uint32_t n;
    uint64_t h;
    if (m) {
        n = (uint32_t)std::countr_zero(m) / 8;
        h = hash_word(n ^ hash_seed(), w0, WORD_MASK[n]);
    } else {
        const uint64_t w1 = load_word(piece + 8);
        m = below_21h(w1);
        if (!m) return false;
        const uint32_t r = (uint32_t)std::countr_zero(m) / 8;
        n = 8 + r;
        h = hash_word(n ^ hash_seed(), w0);
        if (r) h = hash_word(h, w1, WORD_MASK[r]);
    }
    if (piece[n] != ' ' || (uint8_t)piece[n + 1] <= 0x20) return false;
    *n_out = n;
    *h_out = hash_end(h);
    *value = piece + n + 1;
    return true;
}

// The piece of the kept bytes that starts at `off`: up to and including a
// line feed, at most 255 bytes.
uint32_t piece_len(uint32_t off) {
    uint32_t limit = g_index.size - off < PIECE_MAX ? g_index.size - off : PIECE_MAX;
    const char* lf = (const char*)std::memchr(g_content + off, '\n', limit);
    return lf ? (uint32_t)(lf - (g_content + off)) + 1 : limit;
}

// Whether the piece at `off` defines exactly the key k (n characters, none
// of them blank or a line end).
bool piece_has_key(uint32_t off, const char* k, uint32_t n) {
    const char* p = g_content + off;
    const char* limit = g_content + (g_index.size - off < PIECE_MAX ? g_index.size : off + PIECE_MAX);
    while (db_is_blank(*p)) p++;  // a defining piece has its key before its limit
    if (limit - p < (std::ptrdiff_t)n) return false;
    for (uint32_t i = 0; i < n; i++) {
        if (dos_upper(p[i]) != dos_upper(k[i])) return false;
    }
    return n == DB_KEY_MAX || p + n == limit || db_ends_key(p[n]);
}

// Indexes the first piece that defines each key, with `slots` slots. Stops
// early when the keys need more room (more than half the slots) or crowd the
// table beyond the probe budget. The pieces are those a 256-byte line buffer
// reads. On the file's raw bytes a CR LF is two bytes where text mode reads
// one line feed, but that CR can only end a piece or stand alone before the
// line feed, where it is trimmed or makes a blank piece: the raw bytes parse
// the same.
enum BuildResult { BUILD_DONE, BUILD_GROW, BUILD_CROWDED };

BuildResult build_with(uint32_t slots) {
    const uint32_t mask = slots - 1;
    if (slots < g_slots_used) {
        std::memset(g_slots, 0, slots * sizeof g_slots[0]);
    } else {
        std::memset(g_slots, 0, g_slots_used * sizeof g_slots[0]);
        g_slots_used = slots;
    }
    g_index.mask = mask;
    g_index.max_probe = 0;
    const char* const c = g_content;
    const char* const e = c + g_index.size;
    uint32_t entries = 0, pieces = 0;
    uint64_t probes = 0;
    for (const char* piece = c; piece < e;) {
        const char* const limit = e - piece > (std::ptrdiff_t)PIECE_MAX ? piece + PIECE_MAX : e;
        pieces++;
        // Everything before p is neither a line feed nor a NUL, so the piece
        // ends at the first line feed from p on.
        const char* p = piece;
        const char* key = piece;
        uint32_t n = 0, h = 0;
        bool defines = limit - piece >= 18 && usual_line(piece, &n, &h, &p);
        if (!defines) {
            while (p < limit && db_is_blank(*p)) p++;
            key = p;
            if (p < limit && *p != 0 && *p != '\r' && *p != '\n' && *p != '#' && *p != ';') {
                p = key_end(key, limit - key > (std::ptrdiff_t)DB_KEY_MAX ? key + DB_KEY_MAX : limit);
                n = (uint32_t)(p - key);
                while (p < limit && db_is_blank(*p)) p++;
                defines = p < limit && *p != 0 && *p != '\r' && *p != '\n';
                if (defines) h = key_hash(key, n);
            }
        }
        const char* lf = (const char*)std::memchr(p, '\n', (size_t)(limit - p));
        const uint32_t off = (uint32_t)(piece - c);
        piece = lf ? lf + 1 : limit;
        if (!defines) continue;

        const uint32_t tag = tag_of(h);
        for (uint32_t i = h & mask, d = 0;; i = (i + 1) & mask, d++) {
            const uint32_t s = g_slots[i];
            if (s == FREE) {
                g_slots[i] = tag | off;
                if (d > g_index.max_probe) g_index.max_probe = d;
                entries++;
                break;
            }
            if ((s & ~OFFSET_MASK) == tag && piece_has_key(s & OFFSET_MASK, key, n)) break;
            if (++probes > (uint64_t)g_probe_budget * pieces) return BUILD_CROWDED;
        }
        if (entries > slots / 2 && slots < INDEX_MAX_SLOTS) return BUILD_GROW;
    }
    return BUILD_DONE;
}

void build_index() {
    // Lines of real databases run to 30 bytes and more: one slot per 16 bytes
    // keeps the table at most half full without growing it.
    uint32_t slots = MIN_SLOTS;
    while (slots < g_index.size / 16 && slots < INDEX_MAX_SLOTS) slots <<= 1;
    for (;;) {
        BuildResult r = build_with(slots);
        if (r == BUILD_GROW) {
            slots <<= 1;
            continue;
        }
        g_index.usable = r == BUILD_DONE;
        return;
    }
}

// The kept bytes read piece by piece from the first, as the program's scan
// reads the file: for a file whose keys crowd the index.
int kept_scan(const char* upper_key, uint32_t n, char* out, uint16_t out_size) {
    for (uint32_t off = 0; off < g_index.size;) {
        const uint32_t len = piece_len(off);
        DbLine line;
        if (db_parse_piece(g_content + off, len, &line) && line.key_len == n) {
            uint32_t i = 0;
            while (i < n && dos_upper(line.key[i]) == upper_key[i]) i++;
            if (i == n) return db_copy_value(line, out, out_size);
        }
        off += len;
    }
    return 0;
}

int index_lookup(const char* key, uint32_t n, char* out, uint16_t out_size) {
    // The hash reads whole words: the key goes into a buffer that has them.
    char upper_key[DB_KEY_MAX + 8] = {};
    std::memcpy(upper_key, key, n);
    if (!g_index.usable) return kept_scan(upper_key, n, out, out_size);
    const uint32_t h = key_hash(upper_key, n);
    for (uint32_t i = h & g_index.mask, d = 0; d <= g_index.max_probe; i = (i + 1) & g_index.mask, d++) {
        const uint32_t s = g_slots[i];
        if (s == FREE) return 0;
        if ((s & ~OFFSET_MASK) != tag_of(h) || !piece_has_key(s & OFFSET_MASK, upper_key, n)) continue;
        DbLine line;
        const uint32_t off = s & OFFSET_MASK;
        if (!db_parse_piece(g_content + off, piece_len(off), &line)) return 0;
        return db_copy_value(line, out, out_size);
    }
    return 0;
}

bool same_stamp(const emu::HostFileStatus& a, const emu::HostFileStatus& b) {
    return a.dos.kind == b.dos.kind && a.dos.size == b.dos.size && a.device == b.device && a.inode == b.inode &&
           a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}

uint64_t distance(int64_t a, int64_t b) {
    return a > b ? (uint64_t)a - (uint64_t)b : (uint64_t)b - (uint64_t)a;
}

// Young stamps lie within DB_YOUNG_NS of the clock on either side. A
// modification time far in the future (set by touch -d, or by a clock that
// was wrong) is old in that sense: any later write stamps the present.
bool is_young(const emu::HostFileStatus& st, int64_t now) {
    return distance(st.mtime_ns, now) < (uint64_t)DB_YOUNG_NS || distance(st.ctime_ns, now) < (uint64_t)DB_YOUNG_NS;
}

bool usable_file(const emu::HostFileStatus& st) {
    return st.dos.kind == DOS_FILE_REGULAR && st.dos.size <= DOS_DB_MAX_FILE_BYTES;
}

// 1 when the open file holds exactly the bytes kept, 0 when not, -1 on a
// read error.
int holds_kept_bytes(FILE* f) {
    uint32_t pos = 0;
    for (;;) {
        size_t n = std::fread(g_chunk, 1, sizeof g_chunk, f);
        if (n == 0) break;
        if (n > g_index.size - pos || std::memcmp(g_chunk, g_content + pos, n) != 0) return 0;
        pos += (uint32_t)n;
    }
    if (std::ferror(f)) return -1;
    return pos == g_index.size ? 1 : 0;
}

// Reads the whole file into g_content; false on a read error or when it has
// grown beyond the limit since its status was asked.
bool read_content(FILE* f) {
    size_t n = std::fread(g_content, 1, DOS_DB_MAX_FILE_BYTES + 1, f);
    if (std::ferror(f) || n > DOS_DB_MAX_FILE_BYTES) return false;
    g_index.size = (uint32_t)n;
    std::memset(g_content + n, 0, PADDING);
    return true;
}

// The index of the file at `path`, current at this moment (a crowded one
// answers by scanning the bytes kept); nullptr when the file is not there,
// cannot be read or is too large.
const IndexState* current_index(const char* path) {
    emu::HostFileStatus st{};
    if (emu::stat_stamped(path, &st) != DOS_STAT_OK || !usable_file(st)) return nullptr;
    if (g_index.built && !g_index.young && same_stamp(st, g_index.stamp)) return &g_index;

    const int64_t now = emu::file_clock_ns();
    FILE* f = dos_fopen(path, "rb");
    if (!f) return nullptr;
    // The stamps are those of the file as opened, taken before it is read: a
    // change during the read shows at the next call.
    emu::HostFileStatus opened{};
    bool ok = emu::fstat_stamped(f, &opened) == DOS_STAT_OK && usable_file(opened);
    if (ok && g_index.built && same_stamp(opened, g_index.stamp)) {
        int same = holds_kept_bytes(f);
        if (same == 1) {
            std::fclose(f);
            g_index.young = is_young(opened, now);
            return &g_index;
        }
        ok = same == 0 && std::fseek(f, 0, SEEK_SET) == 0;
    }
    g_index.built = false;
    if (ok) ok = read_content(f);
    std::fclose(f);
    if (!ok) return nullptr;
    g_index.stamp = opened;
    g_index.young = is_young(opened, now);
    build_index();
    g_index.built = true;
    return &g_index;
}

}  // namespace

int dos_db_index_usable(const char* path) {
    if (g_plain_scan) return -1;
    return current_index(path) ? 1 : 0;
}

int dos_db_index_lookup(const char* path, const char* upper_key, uint32_t n, char* out, uint16_t out_size) {
    if (g_plain_scan) return -1;
    if (!current_index(path)) return 0;
    return index_lookup(upper_key, n, out, out_size);
}

namespace emu {

void set_db_plain_scan(bool on) { g_plain_scan = on; }

void set_db_probe_budget(uint32_t per_line) {
    g_probe_budget = per_line;
    g_index.built = false;
}

void forget_db_index() { g_index.built = false; }

}  // namespace emu
