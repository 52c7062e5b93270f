#include "emu/services.h"

namespace emu {

void int10_video(Machine&, Regs&) {}
void reset_video(Machine&, uint8_t) {}

}  // namespace emu
