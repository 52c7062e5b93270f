#include "emu/services.h"

namespace emu {

static void succeed(Regs& r) {
    set_hi(r.eax, 0x00);
    r.cflag = 0;
}

// INT 15h AH=C0h (system configuration) and AX=C400h-C402h (the POS services
// of a Micro Channel BIOS). Everything else that reaches here is refused.
void int15_sysconf(Machine& m, Regs& r) {
    const uint8_t ah = reg_hi(r.eax);
    const uint8_t al = reg_lo(r.eax);
    if (ah == 0xC0) {
        apply_answer(m.sysconf.c0 ? *m.sysconf.c0 : refusal_86(), r);
        return;
    }
    if (ah != 0xC4 || al > 0x02) {
        apply_answer(refusal_86(), r);
        return;
    }
    if (!m.sysconf.pos_service) {
        apply_answer(m.sysconf.c4_refusal ? *m.sysconf.c4_refusal : refusal_86(), r);
        return;
    }
    switch (al) {
        case 0x00:  // POS base address in DX
            set_x(r.edx, m.sysconf.pos_base);
            succeed(r);
            break;
        case 0x01: {  // BL = slot into setup
            const uint8_t slot = reg_lo(r.ebx);
            if (slot >= 1 && slot <= m.sysconf.slots.size() && m.sysconf.slots[slot - 1].accept) {
                m.pos_setup_slot = slot;
                succeed(r);
            } else {
                // A slot the BIOS does not take: carry set, AH = 86h; the
                // slot in setup (if any) stays as it was.
                apply_answer(refusal_86(), r);
            }
            break;
        }
        default:  // 02h: enable adapter, leave setup mode
            m.pos_setup_slot = 0;
            succeed(r);
            break;
    }
}

}  // namespace emu
