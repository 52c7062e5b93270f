#include "hwdb/db.h"
#include "hwdb/db_index.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// How the lookup behaves on Linux:
//
// Names. A database is named bare, so it is looked for in the current
// directory. DOS never told letter case apart, so when the name as written
// does not exist, a directory entry that differs only in the case of a-z is
// taken instead (pci.dat for PCI.DAT); the exact spelling always wins, and of
// several other spellings the one that sorts first byte-wise.
//
// Speed. The line format is parsed exactly as a sequential scan would parse
// it, but the parse of each file is kept as an index: upper-cased key -> the
// first non-empty value. Every call still stats the file and compares its
// identity and change stamps (device, inode, size, mtime and ctime to the
// nanosecond) with those the index was built from, so an added, edited or
// removed file takes effect at the very next lookup. Stamps come from the
// kernel's coarse clock, so a same-size rewrite within one clock tick of the
// read could keep them unchanged: while the stamps are that young
// (RACY_WINDOW_NS), every call rereads the file and compares its bytes.
// The index keeps the file's bytes and one flat hash table of offsets into
// them (no allocation per entry, so a PCI.DAT of tens of thousands of lines is
// indexed in a few milliseconds); it is the port's file system side, not a
// record of the program.

namespace {

constexpr int LINE_BUF = 256;      // a piece is at most 255 bytes, the line feed included
constexpr int KEY_BUF = 64;        // at most 63 key characters are kept
constexpr long long RACY_WINDOW_NS = 100LL * 1000 * 1000;
off_t index_limit = DB_INDEX_LIMIT;  // larger files are scanned, not indexed

struct FileStamp {
    dev_t dev;
    ino_t ino;
    off_t size;
    long long mtime_ns, ctime_ns;
    bool operator==(const FileStamp&) const = default;
};

// One entry: where its key (as written, up to 63 bytes) and its value lie in
// the file's content.
struct DbEntry {
    uint32_t hash;
    uint32_t key_off, val_off, val_len;
    uint8_t key_len;
};

struct DbIndex {
    FileStamp stamp{};
    std::string content;           // the bytes the index was built from
    std::vector<DbEntry> entries;  // first non-empty entry of every key, in file order
    std::vector<uint32_t> slots;   // open addressing: entry number + 1, 0 = free
    bool racy = true;              // stamps too young to be trusted alone
};

std::unordered_map<std::string, DbIndex>& cache() {
    static std::unordered_map<std::string, DbIndex> c;
    return c;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

long long ns_of(const struct timespec& t) { return (long long)t.tv_sec * 1000000000LL + t.tv_nsec; }

long long now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

FileStamp stamp_of(const struct stat& st) {
    return FileStamp{st.st_dev, st.st_ino, st.st_size, ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

bool is_regular(const char* path, struct stat* st) { return stat(path, st) == 0 && S_ISREG(st->st_mode); }

bool same_name_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        if (upper(*a) != upper(*b)) return false;
    }
    return *a == *b;
}

// The file a bare name stands for in the current directory: the exact name
// first, then another spelling of it. Empty when there is none.
std::string resolve(const char* name) {
    struct stat st;
    if (is_regular(name, &st)) return name;
    if (std::strchr(name, '/')) return std::string();
    // The directory is read again only when it changed (an entry added,
    // removed or renamed changes its times), so a missing database costs a
    // page of lookups two stats each, not a directory scan each.
    struct DirMemo {
        FileStamp dir{};
        std::string found;
        bool valid = false;
    };
    static std::unordered_map<std::string, DirMemo> memo;
    struct stat dst;
    if (stat(".", &dst) != 0) return std::string();
    DirMemo& m = memo[name];
    FileStamp dir = stamp_of(dst);
    if (m.valid && m.dir == dir && (m.found.empty() || is_regular(m.found.c_str(), &st))) return m.found;
    long long scanned_at = now_ns();
    DIR* d = opendir(".");
    if (!d) return std::string();
    std::string best;
    while (struct dirent* e = readdir(d)) {
        if (!same_name_ignoring_case(e->d_name, name)) continue;
        if (!is_regular(e->d_name, &st)) continue;
        if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
    closedir(d);
    // Directory times as young as the kernel's clock tick are not trusted.
    m.valid = dir.mtime_ns <= scanned_at - RACY_WINDOW_NS && dir.ctime_ns <= scanned_at - RACY_WINDOW_NS;
    m.dir = dir;
    m.found = best;
    return best;
}

// Reads a whole file; false on an open or read error.
bool read_all(const std::string& path, std::string& out) {
    out.clear();
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

uint32_t key_hash(const char* k, size_t n) {
    uint32_t h = 2166136261u;  // FNV-1a over the upper-cased key
    for (size_t i = 0; i < n; i++) h = (h ^ (uint8_t)upper(k[i])) * 16777619u;
    return h;
}

bool key_matches(const DbIndex& idx, const DbEntry& e, const char* upper_key, size_t n) {
    if (e.key_len != n) return false;
    const char* k = idx.content.data() + e.key_off;
    for (size_t i = 0; i < n; i++) {
        if (upper(k[i]) != upper_key[i]) return false;
    }
    return true;
}

// The slot a key lives in, or the free slot where it would go.
size_t find_slot(const DbIndex& idx, uint32_t hash, const char* upper_key, size_t n) {
    size_t mask = idx.slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint32_t s = idx.slots[i];
        if (s == 0) return i;
        const DbEntry& e = idx.entries[s - 1];
        if (e.hash == hash && key_matches(idx, e, upper_key, n)) return i;
    }
}

// One entry as a line defines it: the key as written and the value.
struct ParsedLine {
    const char* key;
    size_t key_len;
    const char* value;
    size_t value_len;
};

// One piece of at most 255 bytes (a line, or part of a long one) parsed as
// a line of its own; a NUL ends its text. False for comments, blank lines
// and keys without a value.
bool parse_piece(const char* piece, size_t n, ParsedLine* out) {
    const char* nul = (const char*)std::memchr(piece, 0, n);
    const char* end = nul ? nul : piece + n;
    const char* p = piece;
    while (p < end && is_blank(*p)) p++;
    if (p == end || *p == '\r' || *p == '\n' || *p == '#' || *p == ';') return false;
    const char* key = p;
    while (p < end && p - key < KEY_BUF - 1 && *p != '\r' && *p != '\n' && !is_blank(*p)) p++;
    size_t key_len = (size_t)(p - key);
    while (p < end && is_blank(*p)) p++;
    if (p == end || *p == '\r' || *p == '\n') return false;  // no value: the line does not count
    const char* vend = end;
    while (vend > p && (vend[-1] == '\r' || vend[-1] == '\n' || is_blank(vend[-1]))) vend--;
    *out = ParsedLine{key, key_len, p, (size_t)(vend - p)};
    return true;
}

// Splits the content into the pieces a 256-byte line buffer reads (up to 255
// bytes, ending early after a line feed) and indexes the first non-empty
// value of every key.
void build_index(DbIndex& idx) {
    idx.entries.clear();
    const char* c = idx.content.data();
    const size_t size = idx.content.size();
    size_t lines = 1;
    for (size_t i = 0; i < size; i++) lines += (c[i] == '\n');
    size_t cap = 16;
    while (cap < 2 * (lines + size / (LINE_BUF - 1))) cap <<= 1;
    idx.slots.assign(cap, 0);

    size_t pos = 0;
    char upper_key[KEY_BUF];
    while (pos < size) {
        size_t limit = size - pos < (size_t)(LINE_BUF - 1) ? size - pos : (size_t)(LINE_BUF - 1);
        const char* piece = c + pos;
        const char* lf = (const char*)std::memchr(piece, '\n', limit);
        size_t n = lf ? (size_t)(lf - piece) + 1 : limit;
        pos += n;
        ParsedLine line;
        if (!parse_piece(piece, n, &line)) continue;
        for (size_t i = 0; i < line.key_len; i++) upper_key[i] = upper(line.key[i]);
        uint32_t h = key_hash(line.key, line.key_len);
        size_t slot = find_slot(idx, h, upper_key, line.key_len);
        if (idx.slots[slot] != 0) continue;  // the first entry stays
        idx.entries.push_back(DbEntry{h, (uint32_t)(line.key - c), (uint32_t)(line.value - c),
                                      (uint32_t)line.value_len, (uint8_t)line.key_len});
        idx.slots[slot] = (uint32_t)idx.entries.size();
    }
}

// A file too large to keep in memory is scanned from its first line for
// every lookup, with the 256-byte line buffer itself.
int scan_file(const std::string& path, const char* upper_key, size_t key_len, char* out, uint16_t out_size) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char buf[LINE_BUF];
    int found = 0;
    while (!found && std::fgets(buf, sizeof buf, f)) {
        ParsedLine line;
        // fgets stops after a line feed or 255 bytes; a NUL read inside the
        // piece ends its text, as strlen does.
        if (!parse_piece(buf, std::strlen(buf), &line) || line.key_len != key_len) continue;
        size_t i = 0;
        while (i < key_len && upper(line.key[i]) == upper_key[i]) i++;
        if (i != key_len) continue;
        size_t len = line.value_len < (size_t)out_size - 1 ? line.value_len : (size_t)out_size - 1;
        std::memcpy(out, line.value, len);
        out[len] = 0;
        found = 1;
    }
    std::fclose(f);
    return found;
}

// The index of a file, current at this moment; nullptr when the file cannot
// be read or is too large to index (*too_large set, with its path).
const DbIndex* current_index(const char* file, bool* too_large, std::string* path_out) {
    *too_large = false;
    std::string path = resolve(file);
    if (path.empty()) return nullptr;
    struct stat st;
    if (!is_regular(path.c_str(), &st)) return nullptr;
    if (st.st_size > index_limit) {
        cache().erase(path);
        *too_large = true;
        *path_out = path;
        return nullptr;
    }
    FileStamp stamp = stamp_of(st);
    auto it = cache().find(path);
    bool known = it != cache().end();
    if (known && it->second.stamp == stamp && !it->second.racy) return &it->second;

    long long read_at = now_ns();
    std::string content;
    if (!read_all(path, content)) {
        if (known) cache().erase(it);
        return nullptr;
    }
    // The stamps are taken again after the read: a change during the read
    // shows up at the next call.
    if (!is_regular(path.c_str(), &st)) return nullptr;
    DbIndex& idx = cache()[path];
    bool same = known && idx.content == content;
    idx.stamp = stamp_of(st);
    idx.racy = (idx.stamp.mtime_ns > read_at - RACY_WINDOW_NS) || (idx.stamp.ctime_ns > read_at - RACY_WINDOW_NS);
    if (!same) {
        idx.content.swap(content);
        build_index(idx);
    }
    return &idx;
}

}  // namespace

int db_file_exists(const char* name) {
    if (!name || !name[0]) return 0;
    std::string path = resolve(name);
    if (path.empty()) return 0;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

int db_keys_equal(const char* a, const char* b) {
    if (!a || !b) return 0;
    for (;; a++, b++) {
        if (upper(*a) != upper(*b)) return 0;
        if (*a == 0) return 1;
    }
}

int db_lookup(const char* file, const char* key, char* out, uint16_t out_size) {
    if (!file || !key || !out || out_size == 0) return 0;
    out[0] = 0;
    if (!file[0]) return 0;
    // A key the file could hold has at most 63 characters.
    char wanted[KEY_BUF];
    size_t n = std::strlen(key);
    if (n >= KEY_BUF) return 0;
    for (size_t i = 0; i <= n; i++) wanted[i] = upper(key[i]);
    bool too_large = false;
    std::string path;
    const DbIndex* idx = current_index(file, &too_large, &path);
    if (too_large) return scan_file(path, wanted, n, out, out_size);
    if (!idx) return 0;
    uint32_t slot = idx->slots[find_slot(*idx, key_hash(wanted, n), wanted, n)];
    if (slot == 0) return 0;
    const DbEntry& e = idx->entries[slot - 1];
    size_t len = e.val_len;
    if (len > (size_t)out_size - 1) len = (size_t)out_size - 1;
    std::memcpy(out, idx->content.data() + e.val_off, len);
    out[len] = 0;
    out[out_size - 1] = 0;
    return 1;
}

void db_set_index_limit(long long bytes) { index_limit = (off_t)bytes; }

int db_lookup_hex(const char* file, uint16_t id, char* out, uint16_t out_size) {
    char key[8];
    std::snprintf(key, sizeof key, "%04X", (unsigned)id);
    return db_lookup(file, key, out, out_size);
}
