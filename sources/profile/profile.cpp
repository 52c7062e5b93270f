#include "sources/profile/profile.h"

#include <string_view>

#include "sources/profile/loaders.h"

namespace profile {

namespace {

// The text of line `line` (counted from 1), without its line end.
std::string_view line_of(std::string_view text, size_t line) {
    size_t start = 0;
    for (size_t n = 1; n < line; n++) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    size_t end = text.find('\n', start);
    std::string_view s = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// The key of the key-value pair that holds byte `at` of a line (the parser
// reports a repeated key at its value, or at a segment of a dotted key), as
// it is written; empty when the line does not show one.
std::string_view key_at(std::string_view line, size_t at, size_t* key_column) {
    size_t start = 0, eq = std::string_view::npos;
    char quote = 0;
    for (size_t i = 0; i < line.size(); i++) {
        char ch = line[i];
        if (quote) {
            if (ch == '\\' && quote == '"') i++;
            else if (ch == quote) quote = 0;
            continue;
        }
        if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '#') {
            break;
        } else if ((ch == '{' || ch == ',') && i < at) {
            start = i + 1;
            eq = std::string_view::npos;
        } else if (ch == '=' && eq == std::string_view::npos) {
            eq = i;
            if (i >= at) break;
        }
    }
    if (eq == std::string_view::npos) return {};
    std::string_view key = line.substr(start, eq - start);
    size_t lead = key.find_first_not_of(" \t");
    if (lead == std::string_view::npos) return {};
    key.remove_prefix(lead);
    key.remove_suffix(key.size() - key.find_last_not_of(" \t") - 1);
    *key_column = start + lead + 1;
    return key;
}

// The end of the part of a dotted key that starts at byte `at`.
size_t dotted_part_end(std::string_view line, size_t at) {
    size_t i = at;
    if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
        char quote = line[i++];
        while (i < line.size() && line[i] != quote) i += (line[i] == '\\' && quote == '"') ? 2 : 1;
        return i < line.size() ? i + 1 : line.size();
    }
    while (i < line.size() && line[i] != '.' && line[i] != ' ' && line[i] != '\t' && line[i] != '=') i++;
    return i;
}

// The parser counts columns in characters; the line is UTF-8.
size_t byte_of_column(std::string_view line, size_t column) {
    size_t chars = 0;
    for (size_t i = 0; i < line.size(); i++) {
        if (((unsigned char)line[i] & 0xC0) == 0x80) continue;
        if (++chars == column) return i;
    }
    return line.size();
}

// The parser's complaint as one line: FILE:LINE:COLUMN: what.
std::string parse_error_line(const toml::parse_error& e, std::string_view text, const std::string& file) {
    const auto& b = e.source().begin;
    std::string what(e.description());
    // The parser's own words for a repeated key show it garbled ('"3333" '
    // for "3333"); the key is taken from the line instead.
    static constexpr std::string_view redefined = "Error while parsing key-value pair: cannot redefine existing ";
    if (what.rfind(redefined, 0) == 0) {
        std::string_view line = line_of(text, b.line);
        size_t at = byte_of_column(line, b.column), column = 0;
        std::string_view key = key_at(line, at, &column);
        if (!key.empty()) {
            std::string head =
                file + ":" + std::to_string(b.line) + ":" + std::to_string(column) + ": key " + std::string(key);
            if (what.find(" as dotted key-value pair") == std::string::npos) return head + " is defined twice";
            // A dotted key through a value: `at` is where the part that already holds a value starts.
            size_t end = dotted_part_end(line, at) - (column - 1);
            if (end <= key.size()) return head + ": " + std::string(key.substr(0, end)) + " is already defined";
        }
    }
    return file + ":" + std::to_string(b.line) + ":" + std::to_string(b.column) + ": " + what;
}

// Loads the profile into m. A refusal by the loaders is thrown as
// ProfileError; one by the parser is returned (empty: none), which spares a
// second exception for every malformed file the fuzz target tries.
// TOML allows no control character but tab, line feed and carriage return
// anywhere in a document. Such a byte is refused here with its line and
// column, before the parser sees it.
std::string refused_bytes(const std::string& file, std::string_view t) {
    size_t line = 1, column = 1;
    for (unsigned char ch : t) {
        if ((ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || ch == 0x7F) {
            char what[64];
            std::snprintf(what, sizeof what, "control character %02Xh is not allowed in TOML", ch);
            return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
        }
        if (ch == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
    return std::string();
}

std::string load(const profile::Ctx& c, const std::string& dir, std::string_view text, Machine& m) {
    std::string refused = refused_bytes(c.file, text);
    if (!refused.empty()) return refused;
    toml::table root;
    try {
        root = toml::parse(text, c.file);
    } catch (const toml::parse_error& e) {
        return parse_error_line(e, text, c.file);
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
