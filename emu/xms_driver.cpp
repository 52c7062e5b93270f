#include "emu/services.h"

namespace emu {

bool xms_driver_call(Machine&, uint16_t, uint16_t, Regs&) { return false; }

}  // namespace emu
