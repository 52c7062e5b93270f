#include "emu/services.h"

namespace emu {

// The multiplex interrupt as far as an XMS driver hooks it: AX=4300h
// (installation check) and AX=4310h (control function address). Without a
// driver nobody answers and the registers come back unchanged.
void int2f_multiplex(Machine& m, Regs& r) {
    if (!m.xms.present) return;
    switch (reg_x(r.eax)) {
        case 0x4300:
            set_lo(r.eax, 0x80);
            break;
        case 0x4310:
            r.es = m.xms.seg;
            set_x(r.ebx, m.xms.off);
            break;
        default:
            break;
    }
}

}  // namespace emu
