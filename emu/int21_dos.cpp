#include "emu/services.h"

namespace emu {

void int21_dos(Machine&, Regs&) {}

}  // namespace emu
