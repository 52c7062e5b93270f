#include "sources/profile/loaders.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

// [bios] int12 and int15_88 (int11 belongs to the processor loader) and [xms].
// An [xms] table without version or free answers 3.00, revision 0, no HMA,
// and 0 KB free with BL left as the caller set it.
void load_memsize(const Ctx& c, const toml::table& root, Machine& m) {
    m.int12.reset();
    m.int15_88.reset();
    m.xms = XmsState{};

    if (const toml::node* bn = root.get("bios")) {
        const toml::table& b = get_table(c, *bn, "bios");
        if (const toml::node* n = b.get("int12")) m.int12 = parse_answer(c, *n, "bios.int12");
        if (const toml::node* n = b.get("int15_88")) m.int15_88 = parse_answer(c, *n, "bios.int15_88");
    }

    const toml::node* xn = root.get("xms");
    if (!xn) return;
    const toml::table& x = get_table(c, *xn, "xms");
    check_keys(c, x, "xms", {"entry", "version", "free"});
    const toml::node* en = x.get("entry");
    if (!en) fail(c, "xms.entry", "missing: the driver's control function as \"SSSS:OOOO\"");
    parse_far(c, get_string(c, *en, "xms.entry"), "xms.entry", &m.xms.seg, &m.xms.off);
    m.xms.present = true;

    if (const toml::node* n = x.get("version")) {
        m.xms.fn00 = parse_answer(c, *n, "xms.version");
    } else {
        m.xms.fn00.set(R_EAX, 0xFFFF, 0x0300);
        m.xms.fn00.set(R_EBX, 0xFFFF, 0x0000);
        m.xms.fn00.set(R_EDX, 0xFFFF, 0x0000);
    }
    if (const toml::node* n = x.get("free")) {
        m.xms.fn08 = parse_answer(c, *n, "xms.free");
    } else {
        m.xms.fn08.set(R_EAX, 0xFFFF, 0x0000);
        m.xms.fn08.set(R_EDX, 0xFFFF, 0x0000);
    }
}

}  // namespace profile
