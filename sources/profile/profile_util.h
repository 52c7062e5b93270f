// Helpers shared by the loaders of the profile's tables.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "sources/profile/toml.h"

#include "emu/answer.h"
#include "sources/profile/profile.h"

namespace profile {


struct Ctx {
    std::string dir;    // the profile directory
    std::string file;   // "machine.toml" as shown in messages (with the directory)
    // Set when the profile is loaded from memory: the files it names, by name.
    const ProfileFiles* files = nullptr;
};

// machine.toml, a memory image and any other file of a profile, at most.
constexpr uint64_t MAX_TOML_FILE = 1u << 20;
constexpr uint64_t MAX_IMAGE_FILE = 1u << 20;
constexpr uint64_t MAX_OTHER_FILE = 16u << 20;

enum class ReadResult { ok, cannot_read, too_large };
// Reads a whole regular file of at most max_bytes into out. The file is opened
// without blocking and judged by what was opened, so a FIFO or device put in
// its place is refused instead of waited on. cannot_read sets reason.
ReadResult read_regular_file(const std::string& path, uint64_t max_bytes, std::string& out, std::string& reason);

// Keys that hold a number: the same number written two ways ("0x21" and "33")
// is refused like any other entry listed twice.
class NumberKeys {
public:
    // In messages the number reads e.g. "port 0021h": what, then digits hex digits.
    NumberKeys(const char* what, int digits) : what_(what), digits_(digits) {}
    uint32_t take(const Ctx& c, const std::string& key, const std::string& where, uint32_t max);

private:
    const char* what_;
    int digits_;
    std::map<uint32_t, std::string> seen_;
};

[[noreturn]] void fail(const Ctx& c, const std::string& where, const std::string& what);

// Every key of t must be one of the allowed ones; `where` is the table's path.
void check_keys(const Ctx& c, const toml::table& t, const std::string& where,
                std::initializer_list<const char*> allowed);

// An unsigned integer no larger than max (TOML integers; 0x.. literals welcome).
uint32_t get_uint(const Ctx& c, const toml::node& n, const std::string& where, uint32_t max);
bool get_bool(const Ctx& c, const toml::node& n, const std::string& where);
std::string get_string(const Ctx& c, const toml::node& n, const std::string& where);
const toml::table& get_table(const Ctx& c, const toml::node& n, const std::string& where);
const toml::array& get_array(const Ctx& c, const toml::node& n, const std::string& where);

// Hex bytes written with blanks between them, e.g. "5F 53 4D 5F".
std::vector<uint8_t> parse_hex(const Ctx& c, const std::string& text, const std::string& where);
// A key string holding a number, e.g. "0x21" or "33".
uint32_t parse_number_key(const Ctx& c, const std::string& key, const std::string& where, uint32_t max);
// "SSSS:OOOO"
void parse_far(const Ctx& c, const std::string& text, const std::string& where, uint16_t* seg, uint16_t* off);

// A register answer: { cf = 1, ah = 0x86 }, { ax = 0x027F }, { es = 0xF000, bx = 0xE6F5 } ...
// Keys: cf, eax ebx ecx edx esi edi ebp, ax bx cx dx si di bp, al ah bl bh cl ch dl dh, ds es.
emu::RegAnswer parse_answer(const Ctx& c, const toml::node& n, const std::string& where);

// Reads a file of the profile directory of at most max_bytes; names with '/'
// or ".." are refused.
std::string read_profile_file(const Ctx& c, const std::string& name, const std::string& where,
                              uint64_t max_bytes = MAX_OTHER_FILE);

}  // namespace profile
