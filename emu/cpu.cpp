#include "emu/services.h"

namespace emu {

void cpu_cpuid(Machine& m, uint32_t leaf, uint32_t out[4]) {
    auto it = m.cpu.leaves.find(leaf);
    if (it == m.cpu.leaves.end()) return;
    for (int i = 0; i < 4; i++) out[i] = it->second[i];
}

void cpu_eflags_toggle(Machine& m, uint32_t mask, uint32_t* before, uint32_t* after) {
    const uint32_t base = 0x00000202;
    bool toggles = (mask & 0x200000u) ? m.cpu.id_toggles : (mask & 0x40000u) ? m.cpu.ac_toggles : false;
    *before = base;
    *after = toggles ? (base ^ mask) : base;
}

}  // namespace emu
