#include "emu/services.h"

namespace emu {

// INT 11h: the equipment word in AX; a machine without the answer leaves AX.
void int11_equipment(Machine& m, Regs& r) {
    if (m.int11) apply_answer(*m.int11, r);
}

}  // namespace emu
