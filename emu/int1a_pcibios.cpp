#include "emu/services.h"

namespace emu {

void int1a_pcibios(Machine& m, Regs& r) {
    if (reg_hi(r.eax) != 0xB1) return;
    if (!m.pci.present) {
        apply_answer(m.pci.refusal, r);
        r.cflag = 1;
    }
}

}  // namespace emu
