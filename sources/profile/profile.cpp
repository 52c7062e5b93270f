#include "sources/profile/profile.h"

#include <string_view>

#include "sources/profile/loaders.h"
#include "sources/profile/toml_gate.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

// The parser's complaint as one line: FILE:LINE:COLUMN: what. Its words are
// shown as it gives them, with control characters escaped: a key it quotes
// may hold any character an escape sequence in the file spells.
std::string parse_error_line(const toml::parse_error& e, const std::string& file) {
    const auto& b = e.source().begin;
    return file + ":" + std::to_string(b.line) + ":" + std::to_string(b.column) + ": " +
           profile::printable(e.description());
}

// Loads the profile into m. A refusal by the loaders is thrown as
// ProfileError; one by the parser is returned (empty: none), which spares a
// second exception for every malformed file the fuzz target tries.
std::string load(const profile::Ctx& c, const std::string& dir, std::string_view text, Machine& m) {
    std::string refused = profile::toml_gate(c.file, text);
    if (!refused.empty()) return refused;
    toml::table root;
    try {
        root = toml::parse(text, c.file);
    } catch (const toml::parse_error& e) {
        return parse_error_line(e, c.file);
    }

    profile::check_keys(c, root, "",
                        {"description", "memory", "ports", "video", "dos", "bios", "xms", "pci", "cpu", "sysconf",
                         "mca", "pnp"});
    if (const toml::node* d = root.get("description")) {
        if (profile::get_string(c, *d, "description").find('\n') != std::string::npos) {
            profile::fail(c, "description", "must be one line");
        }
    }
    if (const toml::node* b = root.get("bios")) {
        profile::check_keys(c, profile::get_table(c, *b, "bios"), "bios", {"int11", "int12", "int15_88"});
    }

    m.name = dir;
    // The megabyte of memory last, so that a profile refused by a table that
    // does not need it never costs its clearing; the video loader reads the
    // mode the data area names, so it follows memory.
    profile::load_dos(c, root, m);
    profile::load_memsize(c, root, m);
    profile::load_pci(c, root, m);
    profile::load_cpu(c, root, m);
    profile::load_sysconf(c, root, m);
    profile::load_pnp(c, root, m);
    profile::load_memory(c, root, m);
    profile::load_video(c, root, m);
    return {};
}

profile::Ctx context(const std::string& dir) {
    profile::Ctx c;
    c.dir = dir.empty() ? std::string(".") : dir;
    c.file = (c.dir.back() == '/' ? c.dir : c.dir + "/") + "machine.toml";
    return c;
}

}  // namespace

void load_profile(const std::string& dir, Machine& m) {
    profile::Ctx c = context(dir);
    std::string text, reason;
    switch (profile::read_regular_file(c.file, profile::MAX_TOML_FILE, text, reason)) {
        case profile::ReadResult::ok: break;
        case profile::ReadResult::cannot_read: throw ProfileError(c.file + ": cannot read: " + reason);
        case profile::ReadResult::too_large: throw ProfileError(c.file + ": larger than 1 MB");
    }
    std::string error = load(c, dir, text, m);
    if (!error.empty()) throw ProfileError(error);
}

bool load_profile_text(std::string_view toml_text, const ProfileFiles& files, const std::string& dir, Machine& m,
                       std::string* error) {
    profile::Ctx c = context(dir);
    c.files = &files;
    std::string e;
    if (toml_text.size() > profile::MAX_TOML_FILE) {
        e = c.file + ": larger than 1 MB";
    } else {
        try {
            e = load(c, dir, toml_text, m);
        } catch (const ProfileError& refused) {
            e = refused.what();
        }
    }
    if (error) *error = e;
    return e.empty();
}

}  // namespace profile
