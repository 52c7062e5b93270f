#include "sources/profile/loaders.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

// [cpu]: the EFLAGS toggle facts and the CPUID leaves; [bios] int11: the
// equipment word. Without [cpu] the processor is a CPUID-capable one whose
// leaves all answer zeros.
void load_cpu(const Ctx& c, const toml::table& root, Machine& m) {
    m.cpu = CpuState{};
    m.int11.reset();

    if (const toml::node* bn = root.get("bios")) {
        const toml::table& b = get_table(c, *bn, "bios");
        if (const toml::node* n = b.get("int11")) m.int11 = parse_answer(c, *n, "bios.int11");
    }

    const toml::node* cn = root.get("cpu");
    if (!cn) return;
    const toml::table& t = get_table(c, *cn, "cpu");
    check_keys(c, t, "cpu", {"id_toggles", "ac_toggles", "leaves"});
    if (const toml::node* n = t.get("id_toggles")) m.cpu.id_toggles = get_bool(c, *n, "cpu.id_toggles");
    if (const toml::node* n = t.get("ac_toggles")) m.cpu.ac_toggles = get_bool(c, *n, "cpu.ac_toggles");
    if (const toml::node* ln = t.get("leaves")) {
        const toml::table& leaves = get_table(c, *ln, "cpu.leaves");
        NumberKeys seen("leaf", 8);
        for (const auto& [key, value] : leaves) {
            const std::string where = "cpu.leaves.\"" + std::string(key.str()) + "\"";
            uint32_t leaf = seen.take(c, std::string(key.str()), where, 0xFFFFFFFFu);
            const toml::array& regs = get_array(c, value, where);
            if (regs.size() != 4) fail(c, where, "expected four registers [EAX, EBX, ECX, EDX]");
            std::array<uint32_t, 4> v{};
            for (size_t i = 0; i < 4; i++) {
                v[i] = get_uint(c, regs[i], where + "[" + std::to_string(i) + "]", 0xFFFFFFFFu);
            }
            m.cpu.leaves[leaf] = v;
        }
    }
}

}  // namespace profile
