// The program's only way to the machine: the real-mode contracts of a PC.
// Probes build input registers and judge the answers themselves; whatever
// stands behind these calls answers like firmware would, refusals included.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/regs.h"

// Software interrupt INT vector with the given registers; on return they hold
// the answer and cflag the carry flag.
void int86(uint8_t vector, Regs& r);

// Far call to seg:off with register arguments (the XMS driver's convention);
// on return r holds the registers as the callee left them.
void far_call(uint16_t seg, uint16_t off, Regs& r);

// Far call to seg:off with 16-bit words on the stack (the PnP BIOS
// convention): args[0] is the first argument, the one nearest the top of the
// stack; the caller removes the arguments afterwards. Returns AX.
uint16_t far_call_stack(uint16_t seg, uint16_t off, const uint16_t* args, uint16_t count);

// CPUID with EAX = leaf; ECX is not set as input.
void cpu_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);

// The EFLAGS toggle test: read EFLAGS into *before, write it back with the
// bits of mask flipped, read it again into *after, then restore *before.
void cpu_eflags_toggle(uint32_t mask, uint32_t* before, uint32_t* after);

// One byte of physical memory below 1 MB (addresses wrap at 1 MB, as with the
// A20 line off) and one byte from an I/O port.
uint8_t realmode_mem_byte(uint32_t addr);
// n bytes of physical memory from addr on (wrapping at 1 MB) into dst, as a
// real-mode program copies a range through a far pointer.
void realmode_mem_read(uint32_t addr, void* dst, uint32_t n);
uint8_t realmode_port_in(uint16_t port);
// 1 when a read of the port gets an answer. A port read on a PC always does
// (an absent device reads FFh); a machine model filled from a system that
// gave no access to the port has no value to give and says 0.
int realmode_port_answers(uint16_t port);

// The program's own data block in conventional memory, where it places
// buffers whose far address it hands to firmware. Reads go through the
// phys_read operations; these copy into and out of the block.
constexpr uint16_t DOS_DATA_BLOCK_BYTES = 0x4000;  // 16 KB
uint32_t dos_data_block(void);        // physical address, paragraph aligned
uint16_t dos_data_block_size(void);   // bytes: DOS_DATA_BLOCK_BYTES on every platform
void dos_data_put(uint16_t offset, const void* src, uint16_t n);
void dos_data_get(uint16_t offset, void* dst, uint16_t n);

// The standard output stream of DOS (code page 850 bytes).
void dos_stdout_write(const char* s, size_t n);
void dos_stdout_flush(void);
