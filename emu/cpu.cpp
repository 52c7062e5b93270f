#include "emu/services.h"

#include "platform/pcdata.h"

namespace emu {

#if defined(__x86_64__) || defined(__i386__)
static void host_cpuid(uint32_t leaf, uint32_t out[4]) {
    uint32_t a = leaf, b = 0, c = 0, d = 0;
    __asm__ volatile("cpuid" : "+a"(a), "=b"(b), "=c"(c), "=d"(d));
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// Flip the bits of mask in EFLAGS and read back; the original flags are put
// back before the block ends, because with AC set an unaligned access would
// fault in user mode. On x86-64 the pushes first step below the 128-byte red
// zone, where the compiler may keep data of this leaf function.
static void host_eflags_toggle(uint32_t mask, uint32_t* before, uint32_t* after) {
#if defined(__x86_64__)
    unsigned long orig = 0, changed = 0;
    __asm__ volatile(
        "subq $128, %%rsp\n\t"
        "pushfq\n\t"
        "popq %0\n\t"
        "movq %0, %1\n\t"
        "xorq %2, %1\n\t"
        "pushq %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "popq %1\n\t"
        "pushq %0\n\t"
        "popfq\n\t"
        "addq $128, %%rsp\n\t"
        : "=&r"(orig), "=&r"(changed)
        : "r"((unsigned long)mask)
        : "cc", "memory");
#else
    unsigned long orig = 0, changed = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl %2, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl\n\t"
        : "=&r"(orig), "=&r"(changed)
        : "r"((unsigned long)mask)
        : "cc", "memory");
#endif
    *before = (uint32_t)orig;
    *after = (uint32_t)changed;
}
#endif

// CPUID from the model's leaves; a leaf the model does not list answers zeros.
void cpu_cpuid(Machine& m, uint32_t leaf, uint32_t out[4]) {
#if defined(__x86_64__) || defined(__i386__)
    if (m.cpu.host) {
        host_cpuid(leaf, out);
        return;
    }
#endif
    auto it = m.cpu.leaves.find(leaf);
    for (int i = 0; i < 4; i++) out[i] = it == m.cpu.leaves.end() ? 0 : it->second[i];
}

// The toggle test: the flags a 386 in real mode under DOS would show (IF and
// the reserved bit 1 set); only the ID and AC bits the model allows change.
void cpu_eflags_toggle(Machine& m, uint32_t mask, uint32_t* before, uint32_t* after) {
#if defined(__x86_64__) || defined(__i386__)
    if (m.cpu.host) {
        host_eflags_toggle(mask, before, after);
        return;
    }
#endif
    const uint32_t base = 0x00000202u;
    uint32_t changeable = (m.cpu.id_toggles ? PC_EFLAGS_ID : 0u) | (m.cpu.ac_toggles ? PC_EFLAGS_AC : 0u);
    *before = base;
    *after = base ^ (mask & changeable);
}

}  // namespace emu
