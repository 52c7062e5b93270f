#include "emu/services.h"

namespace emu {

void int15_sysconf(Machine&, Regs& r) { apply_answer(refusal_86(), r); }

}  // namespace emu
