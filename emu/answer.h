// A recorded or configured firmware answer: the registers a service sets and
// its carry flag. Registers (or parts of them) not named keep the caller's value.
#pragma once
#include <cstdint>

#include "platform/regs.h"

namespace emu {

enum RegIndex { R_EAX, R_EBX, R_ECX, R_EDX, R_ESI, R_EDI, R_EBP, R_DS, R_ES, R_COUNT };

struct RegAnswer {
    uint16_t cf = 0;
    uint32_t mask[R_COUNT] = {};
    uint32_t value[R_COUNT] = {};

    void set(RegIndex r, uint32_t m, uint32_t v) {
        mask[r] |= m;
        value[r] = (value[r] & ~m) | (v & m);
    }
};

inline uint32_t* reg_slot(Regs& r, RegIndex i) {
    switch (i) {
        case R_EAX: return &r.eax;
        case R_EBX: return &r.ebx;
        case R_ECX: return &r.ecx;
        case R_EDX: return &r.edx;
        case R_ESI: return &r.esi;
        case R_EDI: return &r.edi;
        default: return &r.ebp;
    }
}

inline void apply_answer(const RegAnswer& a, Regs& r) {
    for (int i = R_EAX; i <= R_EBP; i++) {
        uint32_t* p = reg_slot(r, (RegIndex)i);
        *p = (*p & ~a.mask[i]) | (a.value[i] & a.mask[i]);
    }
    r.ds = (uint16_t)((r.ds & ~a.mask[R_DS]) | (a.value[R_DS] & a.mask[R_DS]));
    r.es = (uint16_t)((r.es & ~a.mask[R_ES]) | (a.value[R_ES] & a.mask[R_ES]));
    r.cflag = a.cf ? 1 : 0;
}

// The usual refusal of a BIOS function it does not have: CF set, AH = 86h.
inline RegAnswer refusal_86() {
    RegAnswer a;
    a.cf = 1;
    a.set(R_EAX, 0xFF00u, 0x8600u);
    return a;
}

}  // namespace emu
