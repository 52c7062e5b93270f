/*
 * Turns the profile's optional [dos] table into the machine's DOS version: the state first returns
 * to its defaults, which stand when the table or its version is left out.
 */
#include "sources/profile/loaders.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

void load_dos(const Ctx& c, const toml::table& root, Machine& m) {
    m.dos = DosState{};
    const toml::node* dn = root.get("dos");
    if (!dn) return;
    const toml::table& t = get_table(c, *dn, "dos");
    check_keys(c, t, "dos", {"version"});
    if (const toml::node* vn = t.get("version")) {
        const toml::array& v = get_array(c, *vn, "dos.version");
        // Checked before v[0] and v[1] are read.
        if (v.size() != 2) fail(c, "dos.version", "expected [major, minor], e.g. [6, 22]");
        m.dos.major = (uint8_t)get_uint(c, v[0], "dos.version[0]", 0xFF);
        m.dos.minor = (uint8_t)get_uint(c, v[1], "dos.version[1]", 0xFF);
    }
}

}  // namespace profile
