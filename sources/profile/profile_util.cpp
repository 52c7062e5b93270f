/*
 * Common ground for the profile loaders: it reads files, checks TOML nodes for type and range, and
 * parses the small text formats used in values and keys. Failures in these helpers go through
 * fail, which throws a ProfileError naming the file and the key path, so a loader can use a
 * returned value without testing it. The exception is read_regular_file, which reports by
 * ReadResult and leaves the message to its caller. parse_answer builds on the typed getters and
 * check_keys, and NumberKeys adds a memory of the numbers already seen to parse_number_key.
 */
#include "sources/profile/profile_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emu/hex_text.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

std::string hex_text(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%lX", (unsigned long)v);
    return b;
}

const char* type_name(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a floating-point number";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date-time";
        default: return "nothing";
    }
}

// Up to 8 hex digits, nothing else.
bool parse_hex_word(const std::string& s, uint32_t* out) {
    // Eight digits fill 32 bits, so the shift below cannot lose any. An empty string is refused,
    // and *out is left alone on failure.
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char ch : s) {
        int d = hex_digit(ch);
        if (d < 0) return false;
        v = (v << 4) | (uint32_t)d;
    }
    *out = v;
    return true;
}

std::string megabytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

// A file of exactly max_bytes is accepted. Unless the result is ok, out comes back empty; reason
// is set only for cannot_read.
ReadResult read_regular_file(const std::string& path, uint64_t max_bytes, std::string& out, std::string& reason) {
    out.clear();
    // O_NOCTTY keeps a terminal opened by mistake from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return ReadResult::cannot_read;
    }
    struct stat st;
    ReadResult r = ReadResult::ok;
    if (::fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
        r = ReadResult::cannot_read;
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        r = ReadResult::cannot_read;
    } else if ((uint64_t)st.st_size > max_bytes) {
        r = ReadResult::too_large;
    } else {
        // The size is only a hint: files under /proc say 0 and still have
        // content, and a file may grow while it is read.
        out.reserve((size_t)st.st_size);
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                reason = std::strerror(errno);
                r = ReadResult::cannot_read;
                break;
            }
            if (n == 0) break;
            // The limit is checked again on the bytes that really arrive, before they are
            // appended, so out never grows past max_bytes whatever fstat said.
            if (out.size() + (uint64_t)n > max_bytes) {
                r = ReadResult::too_large;
                break;
            }
            out.append(buf, (size_t)n);
        }
    }
    ::close(fd);
    // Swapping with a temporary gives the memory back, which clear() need not do.
    if (r != ReadResult::ok) std::string().swap(out);
    return r;
}

// The map is keyed by value, not by spelling: "0x21" is stored under 33, and a later "33" finds
// that entry and is refused with both spellings shown. The memory lasts as long as the object, so
// one instance has to serve a whole table.
uint32_t NumberKeys::take(const Ctx& c, const std::string& key, const std::string& where, uint32_t max) {
    uint32_t v = parse_number_key(c, key, where, max);
    auto [it, fresh] = seen_.emplace(v, key);
    if (!fresh) {
        char num[16];
        // The width comes from digits_: with 4, the value 33 is shown as 0021h.
        std::snprintf(num, sizeof num, "%0*lXh", digits_, (unsigned long)v);
        fail(c, where,
             std::string(what_) + " " + num + " is listed twice (as \"" + it->second + "\" and as \"" + key + "\")");
    }
    return v;
}

void fail(const Ctx& c, const std::string& where, const std::string& what) {
    throw ProfileError(c.file + ": " + where + ": " + what);
}

// Stops at the first key that is not allowed and lists the allowed ones. An empty `where` means
// the root table, so the path is then the bare key instead of "bios.key".
void check_keys(const Ctx& c, const toml::table& t, const std::string& where,
                std::initializer_list<const char*> allowed) {
    for (const auto& [key, value] : t) {
        (void)value;
        bool ok = false;
        for (const char* a : allowed) {
            if (key.str() == a) {
                ok = true;
                break;
            }
        }
        if (ok) continue;
        std::string list;
        for (const char* a : allowed) {
            if (!list.empty()) list += ", ";
            list += a;
        }
        std::string path = where.empty() ? std::string(key.str()) : where + "." + std::string(key.str());
        fail(c, path, "unknown key (allowed here: " + list + ")");
    }
}

// A floating-point value such as 1.0 is refused, not converted. With max 0xFFFF, 65536 gives
// "65536 (0x10000) is out of range (0 to 0xFFFF)"; a negative number is shown in decimal only.
uint32_t get_uint(const Ctx& c, const toml::node& n, const std::string& where, uint32_t max) {
    const auto* i = n.as_integer();
    if (!i) fail(c, where, std::string("expected a number, found ") + type_name(n));
    int64_t v = i->get();
    // The sign is tested first, because a negative value cast to uint64_t would turn into a huge
    // one.
    if (v < 0 || (uint64_t)v > max) {
        char b[24];
        std::snprintf(b, sizeof b, "0x%llX", (unsigned long long)v);
        std::string shown = v < 0 ? std::to_string(v) : std::to_string(v) + " (" + b + ")";
        fail(c, where, shown + " is out of range (0 to " + hex_text(max) + ")");
    }
    return (uint32_t)v;
}

bool get_bool(const Ctx& c, const toml::node& n, const std::string& where) {
    const auto* b = n.as_boolean();
    if (!b) fail(c, where, std::string("expected true or false, found ") + type_name(n));
    return b->get();
}

std::string get_string(const Ctx& c, const toml::node& n, const std::string& where) {
    const auto* s = n.as_string();
    if (!s) fail(c, where, std::string("expected a string, found ") + type_name(n));
    return s->get();
}

// The reference points into the parsed tree and is good only while that tree lives.
const toml::table& get_table(const Ctx& c, const toml::node& n, const std::string& where) {
    const auto* t = n.as_table();
    if (!t) fail(c, where, std::string("expected a table, found ") + type_name(n));
    return *t;
}

const toml::array& get_array(const Ctx& c, const toml::node& n, const std::string& where) {
    const auto* a = n.as_array();
    if (!a) fail(c, where, std::string("expected an array, found ") + type_name(n));
    return *a;
}

// Blanks may separate bytes but not split one: "5F534D5F" gives four bytes, while "5 F" is refused
// because each token has an odd length. Empty or blank text gives an empty vector.
std::vector<uint8_t> parse_hex(const Ctx& c, const std::string& text, const std::string& where) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            i++;
            continue;
        }
        // One token: an even number of hex digits ("FC", "5F534D5F").
        size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '\r') end++;
        std::string tok = text.substr(i, end - i);
        bool ok = tok.size() % 2 == 0;
        for (size_t k = 0; ok && k < tok.size(); k++) ok = hex_digit(tok[k]) >= 0;
        if (!ok) {
            // A long token is cut to 20 characters to keep the message readable.
            if (tok.size() > 20) tok = tok.substr(0, 20) + "...";
            fail(c, where, "bad hex byte '" + tok + "' (write bytes as two hex digits, e.g. \"5F 53 4D 5F\")");
        }
        for (size_t k = 0; k < tok.size(); k += 2) {
            out.push_back((uint8_t)(hex_digit(tok[k]) << 4 | hex_digit(tok[k + 1])));
        }
        i = end;
    }
    return out;
}

// Hexadecimal needs the 0x prefix and at least one digit after it. Everything else is read as
// decimal, so "033" is 33 and a bare "0x" fails on its 'x'.
uint32_t parse_number_key(const Ctx& c, const std::string& key, const std::string& where, uint32_t max) {
    // However many digits: a number too large is out of range, not "no
    // number"; the value stops growing once it is past any maximum.
    constexpr uint64_t PAST = 1ull << 33;
    uint64_t v = 0;
    bool ok = !key.empty();
    if (ok && key.size() > 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X')) {
        for (size_t k = 2; ok && k < key.size(); k++) {
            int d = hex_digit(key[k]);
            ok = d >= 0;
            // PAST lies above any 32-bit max, and multiplying it by 16 or 10 still fits 64 bits.
            // Once reached, the value stays there, so a very long key cannot wrap back into range.
            v = std::min(PAST, v << 4 | (uint64_t)(d < 0 ? 0 : d));
        }
    } else {
        for (size_t k = 0; ok && k < key.size(); k++) {
            ok = key[k] >= '0' && key[k] <= '9';
            v = std::min(PAST, v * 10 + (uint64_t)(key[k] - '0'));
        }
    }
    if (!ok) fail(c, where, "the key '" + key + "' is not a number (write e.g. \"0x21\" or \"33\")");
    if (v > max) fail(c, where, "the key '" + key + "' is out of range (0 to " + hex_text(max) + ")");
    return (uint32_t)v;
}

// Each half takes one to four hex digits, so both fit 16 bits. For "F000:D113" the colon is at 4
// and 9 - 4 - 1 = 4 digits follow it.
void parse_far(const Ctx& c, const std::string& text, const std::string& where, uint16_t* seg, uint16_t* off) {
    size_t colon = text.find(':');
    uint32_t s = 0, o = 0;
    // The npos test comes first because the length arithmetic after it makes sense only when a
    // colon was found.
    if (colon == std::string::npos || colon > 4 || text.size() - colon - 1 > 4 ||
        !parse_hex_word(text.substr(0, colon), &s) || !parse_hex_word(text.substr(colon + 1), &o)) {
        fail(c, where, "bad far address '" + text + "' (write SSSS:OOOO in hex, e.g. \"F000:D113\")");
    }
    *seg = (uint16_t)s;
    *off = (uint16_t)o;
}

// Each named key sets its own bits of a 32-bit register image, so { ah = 0x86 } sets mask 0xFF00
// and value 0x8600 in EAX and leaves the other bits unset.
RegAnswer parse_answer(const Ctx& c, const toml::node& n, const std::string& where) {
    struct Key {
        const char* name;
        RegIndex reg;
        uint32_t mask;
        int shift;
    };
    // The names here and in the check_keys list below must agree: a name only in that list would
    // be accepted and then silently dropped, and one only here would be refused.
    static const Key keys[] = {
        {"eax", R_EAX, 0xFFFFFFFFu, 0}, {"ebx", R_EBX, 0xFFFFFFFFu, 0}, {"ecx", R_ECX, 0xFFFFFFFFu, 0},
        {"edx", R_EDX, 0xFFFFFFFFu, 0}, {"esi", R_ESI, 0xFFFFFFFFu, 0}, {"edi", R_EDI, 0xFFFFFFFFu, 0},
        {"ebp", R_EBP, 0xFFFFFFFFu, 0}, {"ax", R_EAX, 0xFFFFu, 0},      {"bx", R_EBX, 0xFFFFu, 0},
        {"cx", R_ECX, 0xFFFFu, 0},      {"dx", R_EDX, 0xFFFFu, 0},      {"si", R_ESI, 0xFFFFu, 0},
        {"di", R_EDI, 0xFFFFu, 0},      {"bp", R_EBP, 0xFFFFu, 0},      {"al", R_EAX, 0xFFu, 0},
        {"ah", R_EAX, 0xFF00u, 8},      {"bl", R_EBX, 0xFFu, 0},        {"bh", R_EBX, 0xFF00u, 8},
        {"cl", R_ECX, 0xFFu, 0},        {"ch", R_ECX, 0xFF00u, 8},      {"dl", R_EDX, 0xFFu, 0},
        {"dh", R_EDX, 0xFF00u, 8},      {"ds", R_DS, 0xFFFFu, 0},       {"es", R_ES, 0xFFFFu, 0},
    };
    const toml::table& t = get_table(c, n, where);
    check_keys(c, t, where,
               {"cf", "eax", "ebx", "ecx", "edx", "esi", "edi", "ebp", "ax", "bx", "cx", "dx", "si", "di", "bp",
                "al", "ah", "bl", "bh", "cl", "ch", "dl", "dh", "ds", "es"});
    RegAnswer a;
    for (const auto& [key, value] : t) {
        std::string name(key.str());
        std::string at = where + "." + name;
        if (name == "cf") {
            // The carry flag may be written as true or false, or as 1 or 0.
            a.cf = value.is_boolean() ? (get_bool(c, value, at) ? 1 : 0) : (uint16_t)get_uint(c, value, at, 1);
            continue;
        }
        for (const Key& k : keys) {
            if (name != k.name) continue;
            // The limit is the mask moved down to bit 0: for "ah", 0xFF00 >> 8 allows up to 0xFF.
            uint32_t v = get_uint(c, value, at, k.mask >> k.shift);
            // "al" with "ah" is fine because their masks share no bit; "al" with "ax" or "eax" is
            // refused, whichever is visited first.
            if (a.mask[k.reg] & k.mask) fail(c, at, "overlaps another key of the same register");
            a.set(k.reg, k.mask, v << k.shift);
            break;
        }
    }
    return a;
}

std::string read_profile_file(const Ctx& c, const std::string& name, const std::string& where,
                              uint64_t max_bytes) {
    // Only the whole names "." and ".." are refused, so "a..b" passes. A NUL is refused because
    // the path is opened as a C string, which would end there and name another file.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
        name == "." || name == "..") {
        fail(c, where, "'" + name + "' is not a plain file name inside the profile directory (no '/', no '..')");
    }
    // The path is also built for a profile held in memory, where it serves only the message.
    std::string path = c.dir.empty() ? name : (c.dir.back() == '/' ? c.dir + name : c.dir + "/" + name);
    std::string data, reason;
    ReadResult r = ReadResult::ok;
    // The same size limit and the system's own "not found" text are used here, so a profile in
    // memory fails with the same kind of message as one on disk.
    if (c.files) {
        auto it = c.files->find(name);
        if (it == c.files->end()) {
            reason = std::strerror(ENOENT);
            r = ReadResult::cannot_read;
        } else if (it->second.size() > max_bytes) {
            r = ReadResult::too_large;
        } else {
            data = it->second;
        }
    } else {
        r = read_regular_file(path, max_bytes, data, reason);
    }
    if (r == ReadResult::cannot_read) fail(c, where, "cannot read " + path + ": " + reason);
    if (r == ReadResult::too_large) fail(c, where, name + " is larger than " + megabytes(max_bytes));
    return data;
}

}  // namespace profile
