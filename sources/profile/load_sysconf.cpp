#include "sources/profile/loaders.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

// [sysconf]: the INT 15h AH=C0h answer and the refusal of the POS services;
// [mca]: the POS services with the base port and the slots.
void load_sysconf(const Ctx& c, const toml::table& root, Machine& m) {
    m.sysconf = SysconfState{};
    m.pos_setup_slot = 0;

    if (const toml::node* sn = root.get("sysconf")) {
        const toml::table& t = get_table(c, *sn, "sysconf");
        check_keys(c, t, "sysconf", {"c0", "c4_refusal"});
        if (const toml::node* n = t.get("c0")) m.sysconf.c0 = parse_answer(c, *n, "sysconf.c0");
        if (const toml::node* n = t.get("c4_refusal")) m.sysconf.c4_refusal = parse_answer(c, *n, "sysconf.c4_refusal");
    }

    const toml::node* mn = root.get("mca");
    if (!mn) return;
    const toml::table& t = get_table(c, *mn, "mca");
    check_keys(c, t, "mca", {"pos_base", "slots"});
    m.sysconf.pos_service = true;
    if (const toml::node* n = t.get("pos_base")) {
        uint32_t base = get_uint(c, *n, "mca.pos_base", 0xFFFF);
        if (base > 0xFFF8u) fail(c, "mca.pos_base", "the eight POS ports must lie below 10000h");
        m.sysconf.pos_base = (uint16_t)base;
    }
    if (const toml::node* sn = t.get("slots")) {
        const toml::array& slots = get_array(c, *sn, "mca.slots");
        if (slots.size() > 8) fail(c, "mca.slots", "a Micro Channel machine has at most 8 slots");
        for (size_t i = 0; i < slots.size(); i++) {
            const std::string where = "mca.slots[" + std::to_string(i) + "]";
            const toml::table& st = get_table(c, slots[i], where);
            check_keys(c, st, where, {"pos", "accept"});
            McaSlotState s;
            // An empty slot's POS registers read as all ones.
            s.pos.fill(0xFF);
            if (const toml::node* n = st.get("accept")) s.accept = get_bool(c, *n, where + ".accept");
            if (const toml::node* n = st.get("pos")) {
                std::vector<uint8_t> bytes = parse_hex(c, get_string(c, *n, where + ".pos"), where + ".pos");
                if (bytes.size() != 8) fail(c, where + ".pos", "expected the 8 POS bytes, found " + std::to_string(bytes.size()));
                for (size_t k = 0; k < 8; k++) s.pos[k] = bytes[k];
            }
            m.sysconf.slots.push_back(s);
        }
    }
}

}  // namespace profile
