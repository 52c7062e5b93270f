// The real-mode seam on a real PC under DOS: interrupts and far calls go to
// the firmware as they are, memory is read through far pointers (FS holds
// the segment, so DS = ES = SS stay the program's), ports with IN.
#include <cstring>

#include "dos/far.h"
#include "dosrt/intr.h"
#include "platform/pcdata.h"
#include "platform/realmode.h"

namespace {

constexpr uint32_t CHUNK = 0xF000;  // a far copy stays inside one segment

char g_out[128];  // standard output, in text mode: a line feed goes out as CR LF
uint16_t g_out_len;

// Where the keys come from: standard input is the console, or a file or
// another device it was redirected to (ORVSCAN < KEYS.TXT).
enum : uint8_t { INPUT_UNKNOWN, INPUT_CONSOLE, INPUT_REDIRECTED, INPUT_ENDED };
uint8_t g_input;

// A key from redirected input, read by handle: at its end DOS's console
// input would hand out the last byte again for ever, so the end (or a read
// error) answers Esc from then on, which leaves every prompt and the menu.
uint8_t redirected_key() {
    if (g_input == INPUT_REDIRECTED) {
        uint8_t key = 0;
        Regs r = dos_regs(0x3F00);
        r.ebx = 0;
        r.ecx = 1;
        r.edx = (uint32_t)(uintptr_t)&key;
        rt_intr(0x21, &r);
        if (!r.cflag && (r.eax & 0xFFFF) == 1) return key;
        g_input = INPUT_ENDED;
    }
    return 0x1B;
}

bool keys_from_console() {
    if (g_input == INPUT_UNKNOWN) {
        Regs r = dos_regs(0x4400);
        r.ebx = 0;
        rt_intr(0x21, &r);
        // Bits 7 and 0 of the device information: a device that is the console's input.
        g_input = (!r.cflag && (r.edx & 0x81) == 0x81) ? INPUT_CONSOLE : INPUT_REDIRECTED;
    }
    return g_input == INPUT_CONSOLE;
}

}  // namespace

// The far side's segment goes into ES or DS for the string instruction and
// back at once.
void far_copy(uint32_t phys, void* near, uint32_t n, bool to_far) {
    uint8_t* p = (uint8_t*)near;
    while (n > 0) {
        phys &= PC_ONE_MB - 1;
        uint32_t run = n < CHUNK ? n : CHUNK;
        if (run > PC_ONE_MB - phys) run = PC_ONE_MB - phys;  // wraps at 1 MB, as with A20 off
        const uint16_t seg = (uint16_t)(phys >> 4);
        uint32_t off = phys & 0xFu;
        uint32_t count = run;
        uint8_t* q = p;
        if (to_far) {
            asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb (%%esi), %%es:(%%edi)\n\tpopw %%es"
                         : "+D"(off), "+S"(q), "+c"(count)
                         : "r"(seg)
                         : "memory");
        } else {
            asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb (%%esi), %%es:(%%edi)\n\tpopw %%ds"
                         : "+S"(off), "+D"(q), "+c"(count)
                         : "r"(seg)
                         : "memory");
        }
        p += run;
        phys += run;
        n -= run;
    }
}

uint32_t far_read32(uint16_t seg, uint16_t off) {
    uint32_t v;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovl %%es:(%%bx), %0\n\tpopw %%es"
                 : "=&r"(v)
                 : "r"(seg), "b"(off)
                 : "memory");
    return v;
}

void far_write32(uint16_t seg, uint16_t off, uint32_t v) {
    asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovl %1, %%es:(%%bx)\n\tpopw %%es"
                 :
                 : "r"(seg), "r"(v), "b"(off)
                 : "memory");
}

void int86(uint8_t vector, Regs& r) {
    if (vector == 0x21 && reg_hi(r.eax) == 0x08 && !keys_from_console()) {
        set_lo(r.eax, redirected_key());
        return;
    }
    rt_intr(vector, &r);
}

void far_call(uint16_t seg, uint16_t off, Regs& r) { rt_far_call(seg, off, &r); }

uint16_t far_call_stack(uint16_t seg, uint16_t off, const uint16_t* args, uint16_t count) {
    return rt_far_call_stack(seg, off, args, count);
}

void cpu_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
    uint32_t a, b, c, d;
    asm volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf));
    *eax = a;
    *ebx = b;
    *ecx = c;
    *edx = d;
}

void cpu_eflags_toggle(uint32_t mask, uint32_t* before, uint32_t* after) {
    uint32_t b, a;
    asm volatile(
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl %2, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "pushl %0\n\t"
        "popfl"
        : "=&r"(b), "=&r"(a)
        : "r"(mask)
        : "cc");
    *before = b;
    *after = a;
}

uint8_t realmode_mem_byte(uint32_t addr) {
    addr &= PC_ONE_MB - 1;
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"((uint16_t)(addr >> 4)), "r"(addr & 0xFu));
    return v;
}

void realmode_mem_read(uint32_t addr, void* dst, uint32_t n) { far_copy(addr, dst, n, false); }

uint8_t realmode_port_in(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

int realmode_port_answers(uint16_t) { return 1; }

uint32_t dos_data_block(void) { return (uint32_t)rt_end_segment << 4; }
uint16_t dos_data_block_size(void) {
    // The linker script reserves the block after the stack by this symbol.
    asm(".globl DATA_BLOCK_BYTES\n\t.set DATA_BLOCK_BYTES, %c0" : : "i"(DOS_DATA_BLOCK_BYTES));
    return DOS_DATA_BLOCK_BYTES;
}

void dos_data_put(uint16_t offset, const void* src, uint16_t n) {
    if (offset >= DOS_DATA_BLOCK_BYTES) return;
    if (n > DOS_DATA_BLOCK_BYTES - offset) n = (uint16_t)(DOS_DATA_BLOCK_BYTES - offset);
    far_copy(dos_data_block() + offset, const_cast<void*>(src), n, true);
}

void dos_data_get(uint16_t offset, void* dst, uint16_t n) {
    uint16_t k = offset < DOS_DATA_BLOCK_BYTES ? (uint16_t)(n < DOS_DATA_BLOCK_BYTES - offset ? n : DOS_DATA_BLOCK_BYTES - offset) : 0;
    if (k) far_copy(dos_data_block() + offset, dst, k, false);
    if (k < n) std::memset((uint8_t*)dst + k, 0, n - k);
}

void dos_stdout_flush(void) {
    uint16_t done = 0;
    while (done < g_out_len) {
        Regs r = {};
        r.eax = 0x4000;
        r.ebx = 1;
        r.ecx = (uint16_t)(g_out_len - done);
        r.edx = (uint32_t)(uintptr_t)(g_out + done);
        r.ds = r.es = rt_data_segment;
        rt_intr(0x21, &r);
        if (r.cflag || (r.eax & 0xFFFF) == 0) break;  // a full disk takes no more
        done = (uint16_t)(done + (r.eax & 0xFFFF));
    }
    g_out_len = 0;
}

void dos_stdout_write(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (g_out_len + 2 > sizeof g_out) dos_stdout_flush();
        if (s[i] == '\n') g_out[g_out_len++] = '\r';
        g_out[g_out_len++] = s[i];
    }
}
