/*
 * Answers INT 15h AH=88h from the stored answer, or else refuses.
 */
#include "emu/services.h"

namespace emu {

void int15_extmem(Machine& m, Regs& r) { apply_answer(m.int15_88 ? *m.int15_88 : refusal_86(), r); }

}  // namespace emu
