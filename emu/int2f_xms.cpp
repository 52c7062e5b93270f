#include "emu/services.h"

namespace emu {

void int2f_multiplex(Machine&, Regs&) {}

}  // namespace emu
