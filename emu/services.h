// One handler per firmware service of the emulated PC (a file each).
#pragma once
#include <cstdint>

#include "emu/machine.h"
#include "platform/regs.h"

namespace emu {

void int10_video(Machine& m, Regs& r);        // int10_video.cpp
void int11_equipment(Machine& m, Regs& r);    // int11_equipment.cpp
void int12_memsize(Machine& m, Regs& r);      // int12_memsize.cpp
void int15_extmem(Machine& m, Regs& r);       // int15_extmem.cpp: AH=88h
void int15_sysconf(Machine& m, Regs& r);      // int15_sysconf.cpp: AH=C0h, AX=C400h-C402h
void int1a_pcibios(Machine& m, Regs& r);      // int1a_pcibios.cpp: AH=B1h
void int21_dos(Machine& m, Regs& r);          // int21_dos.cpp
void int2f_multiplex(Machine& m, Regs& r);    // int2f_multiplex.cpp: AX=4300h/4310h

// Far calls: each returns false when seg:off is not its entry point.
bool xms_driver_call(Machine& m, uint16_t seg, uint16_t off, Regs& r);                 // xms_driver.cpp
bool pnp_bios_call(Machine& m, uint16_t seg, uint16_t off, const uint16_t* args,
                   uint16_t count, uint16_t* ax);                                        // pnp_bios.cpp

// The processor: CPUID and the EFLAGS toggle test (cpu.cpp).
void cpu_cpuid(Machine& m, uint32_t leaf, uint32_t out[4]);
void cpu_eflags_toggle(Machine& m, uint32_t mask, uint32_t* before, uint32_t* after);

// An I/O port read: the POS registers of the slot in setup, else the port table.
uint8_t port_in(Machine& m, uint16_t port);   // ports.cpp
// False for a port the machine model marks as unread.
bool port_answers(const Machine& m, uint16_t port);  // ports.cpp

// The system timer (timer.cpp): the ticks since local midnight now, and the
// update of the tick count at 40:6Ch before a memory read reaches it.
uint32_t timer_ticks_since_midnight();
void timer_before_read(Machine& m, uint32_t addr);

}  // namespace emu
