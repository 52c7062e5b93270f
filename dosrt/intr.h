// The one way the runtime and the DOS seam reach DOS and the firmware: a
// software interrupt or a far call with a full register set.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/regs.h"

// The seam's register set, as the assembler routines in start.S read and
// write it: these are the offsets they use.
static_assert(offsetof(Regs, eax) == 0 && offsetof(Regs, ebx) == 4 && offsetof(Regs, ecx) == 8 &&
                  offsetof(Regs, edx) == 12 && offsetof(Regs, esi) == 16 && offsetof(Regs, edi) == 20 &&
                  offsetof(Regs, ebp) == 24 && offsetof(Regs, ds) == 28 && offsetof(Regs, es) == 30 &&
                  offsetof(Regs, cflag) == 32,
              "start.S's register offsets");

extern "C" {
// INT vector with the registers of r; r receives the registers and carry.
void rt_intr(uint8_t vector, Regs* r);
// Far call to seg:off with the registers of r (DS and ES included).
void rt_far_call(uint16_t seg, uint16_t off, Regs* r);
// Far call to seg:off with count 16-bit words pushed, words[0] last (nearest
// the top of the stack); removes them afterwards. Returns AX.
uint16_t rt_far_call_stack(uint16_t seg, uint16_t off, const uint16_t* words, uint16_t count);
// The program's data segment and the segment of its PSP.
extern uint16_t rt_data_segment;
extern uint16_t rt_psp_segment;
// First paragraph past the program's memory image (stack included).
extern uint16_t rt_end_segment;
}

// A register set for INT 21h function AX, with DS and ES on the program's
// data, where every pointer the program passes lies.
inline Regs dos_regs(uint16_t ax) {
    Regs r = {};
    r.eax = ax;
    r.ds = r.es = rt_data_segment;
    return r;
}
