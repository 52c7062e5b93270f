// The one way the runtime and the DOS seam reach DOS and the firmware: a
// software interrupt or a far call with a full register set.
#pragma once
#include <stdint.h>

// The layout the assembler routines in start.S use (offsets in comments).
struct RtRegs {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;  // 0, 4, 8, 12, 16, 20, 24
    uint16_t ds, es;                             // 28, 30
    uint16_t cflag;                              // 32: carry flag on return, 0 or 1
};

extern "C" {
// INT vector with the registers of r; r receives the registers and carry.
void rt_intr(uint8_t vector, RtRegs* r);
// Far call to seg:off with the registers of r (DS and ES included).
void rt_far_call(uint16_t seg, uint16_t off, RtRegs* r);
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
inline RtRegs dos_regs(uint16_t ax) {
    RtRegs r = {};
    r.eax = ax;
    r.ds = r.es = rt_data_segment;
    return r;
}
