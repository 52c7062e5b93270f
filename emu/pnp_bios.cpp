#include "emu/services.h"

namespace emu {

bool pnp_bios_call(Machine&, uint16_t, uint16_t, const uint16_t*, uint16_t, uint16_t*) { return false; }

}  // namespace emu
