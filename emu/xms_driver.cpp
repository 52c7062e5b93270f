#include "emu/services.h"

namespace emu {

// The XMS driver's control function. Functions 00h (version) and 08h (free
// memory) answer as the profile recorded them; every other function fails
// the way a driver does for one it lacks: AX=0000h, BL=80h.
bool xms_driver_call(Machine& m, uint16_t seg, uint16_t off, Regs& r) {
    if (!m.xms.present || seg != m.xms.seg || off != m.xms.off) return false;
    uint16_t cflag = r.cflag;
    switch (reg_hi(r.eax)) {
        case 0x00:
            apply_answer(m.xms.fn00, r);
            break;
        case 0x08:
            apply_answer(m.xms.fn08, r);
            break;
        default:
            set_x(r.eax, 0x0000);
            set_lo(r.ebx, 0x80);
            break;
    }
    r.cflag = cflag;  // the driver's functions report through AX and BL, not the carry flag
    return true;
}

}  // namespace emu
