/*
 * Answers INT 12h from the machine's stored answer; without one, registers stay unchanged.
 */
#include "emu/services.h"

namespace emu {

void int12_memsize(Machine& m, Regs& r) {
    if (m.int12) apply_answer(*m.int12, r);
}

}  // namespace emu
