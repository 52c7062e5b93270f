// Helpers shared by the loaders of the profile's tables.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "emu/answer.h"
#include "sources/profile/profile.h"

namespace emu::profile {

struct Ctx {
    std::string dir;    // the profile directory
    std::string file;   // "machine.toml" as shown in messages (with the directory)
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
RegAnswer parse_answer(const Ctx& c, const toml::node& n, const std::string& where);

// Reads a file of the profile directory; names with '/' or ".." are refused.
std::string read_profile_file(const Ctx& c, const std::string& name, const std::string& where);

}  // namespace emu::profile
