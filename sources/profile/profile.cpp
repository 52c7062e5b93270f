#include "sources/profile/profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sources/profile/loaders.h"

namespace emu {

void load_profile(const std::string& dir, Machine& m) {
    profile::Ctx c;
    c.dir = dir.empty() ? std::string(".") : dir;
    c.file = (c.dir.back() == '/' ? c.dir : c.dir + "/") + "machine.toml";

    struct stat st;
    if (::stat(c.file.c_str(), &st) != 0) throw ProfileError(c.file + ": cannot read: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw ProfileError(c.file + ": cannot read: not a regular file");
    if (st.st_size > 16 * 1024 * 1024) throw ProfileError(c.file + ": larger than 16 MB");
    std::ifstream f(c.file, std::ios::binary);
    if (!f) throw ProfileError(c.file + ": cannot read: " + std::strerror(errno));
    std::ostringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();

    toml::table root;
    try {
        root = toml::parse(text, c.file);
    } catch (const toml::parse_error& e) {
        const auto& b = e.source().begin;
        throw ProfileError(c.file + ":" + std::to_string(b.line) + ":" + std::to_string(b.column) + ": " +
                           std::string(e.description()));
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
    // Memory first: the video loader reads the mode the data area names.
    profile::load_memory(c, root, m);
    profile::load_video(c, root, m);
    profile::load_dos(c, root, m);
    profile::load_memsize(c, root, m);
    profile::load_pci(c, root, m);
    profile::load_cpu(c, root, m);
    profile::load_sysconf(c, root, m);
    profile::load_pnp(c, root, m);
}

}  // namespace emu
