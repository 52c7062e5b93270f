// The real-mode interface of the program, answered by the attached machine.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emu/cp850.h"
#include "emu/machine.h"
#include "emu/services.h"
#include "emu/console.h"
#include "platform/realmode.h"

namespace emu {

static Machine* g_machine = nullptr;

void attach(Machine* m) { g_machine = m; }
Machine* current() { return g_machine; }

static Machine& mach() {
    if (!g_machine) {
        std::fputs("orvscan: internal error: no machine attached\n", stderr);
        std::abort();
    }
    return *g_machine;
}


// A new entry of the call log, or nullptr when calls are not logged.
static CallRecord* log_call(Machine& m, CallRecord::Kind kind) {
    if (!m.log_calls) return nullptr;
    m.log.emplace_back();
    m.log.back().kind = kind;
    return &m.log.back();
}

}  // namespace emu

using namespace emu;

void int86(uint8_t vector, Regs& r) {
    Machine& m = mach();
    if (CallRecord* c = log_call(m, CallRecord::INT)) {
        c->vector = vector;
        c->in = r;
    }
    switch (vector) {
        case 0x10: int10_video(m, r); break;
        case 0x11: int11_equipment(m, r); break;
        case 0x12: int12_memsize(m, r); break;
        case 0x15:
            if (reg_hi(r.eax) == 0x88) {
                int15_extmem(m, r);
            } else {
                int15_sysconf(m, r);
            }
            break;
        case 0x1A: int1a_pcibios(m, r); break;
        case 0x21: int21_dos(m, r); break;
        case 0x2F: int2f_multiplex(m, r); break;
        default: break;  // an IRET stub: nothing changes
    }
}

void far_call(uint16_t seg, uint16_t off, Regs& r) {
    Machine& m = mach();
    if (CallRecord* c = log_call(m, CallRecord::FAR_REGS)) {
        c->seg = seg;
        c->off = off;
        c->in = r;
    }
    // An address no service owns behaves like a bare RETF.
    xms_driver_call(m, seg, off, r);
}

uint16_t far_call_stack(uint16_t seg, uint16_t off, const uint16_t* args, uint16_t count) {
    Machine& m = mach();
    if (CallRecord* c = log_call(m, CallRecord::FAR_STACK)) {
        c->seg = seg;
        c->off = off;
        c->args.assign(args, args + count);
    }
    uint16_t ax = 0xFFFF;
    pnp_bios_call(m, seg, off, args, count, &ax);
    return ax;
}

void cpu_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
    Machine& m = mach();
    if (CallRecord* c = log_call(m, CallRecord::CPUID)) c->in.eax = leaf;
    uint32_t out[4] = {0, 0, 0, 0};
    emu::cpu_cpuid(m, leaf, out);
    *eax = out[0];
    *ebx = out[1];
    *ecx = out[2];
    *edx = out[3];
}

void cpu_eflags_toggle(uint32_t mask, uint32_t* before, uint32_t* after) {
    emu::cpu_eflags_toggle(mach(), mask, before, after);
}

uint8_t realmode_mem_byte(uint32_t addr) {
    Machine& m = mach();
    timer_before_read(m, addr & (MEM_SIZE - 1));
    if (m.mem_reads) [[unlikely]] (*m.mem_reads)[addr & (MEM_SIZE - 1)] = true;
    return m.at(addr);
}

void realmode_mem_read(uint32_t addr, void* dst, uint32_t n) {
    Machine& m = mach();
    uint8_t* d = static_cast<uint8_t*>(dst);
    while (n > 0) {
        uint32_t a = addr & (MEM_SIZE - 1);
        uint32_t run = std::min(n, MEM_SIZE - a);
        // A running timer's count is brought up to date when a copy reaches it.
        constexpr uint32_t TICKS = 0x46C;
        uint32_t lo = std::max(a, TICKS);
        if (lo < std::min(a + run, TICKS + 4)) timer_before_read(m, lo);
        std::memcpy(d, m.mem->data() + a, run);
        if (m.mem_reads) [[unlikely]]
            for (uint32_t i = 0; i < run; i++) (*m.mem_reads)[a + i] = true;
        d += run;
        addr = a + run;
        n -= run;
    }
}

uint8_t realmode_port_in(uint16_t port) {
    Machine& m = mach();
    if (CallRecord* c = log_call(m, CallRecord::PORT_IN)) c->port = port;
    return port_in(m, port);
}

int realmode_port_answers(uint16_t port) {
    Machine& m = mach();
    if (port_answers(m, port)) return 1;
    // No read follows, so the question is the port's one entry in the log:
    // a capture records the port as unread.
    if (CallRecord* c = log_call(m, CallRecord::PORT_IN)) c->port = port;
    return 0;
}

uint32_t dos_data_block(void) { return DATA_BLOCK; }
uint16_t dos_data_block_size(void) { return DATA_BLOCK_SIZE; }

// The block lies wholly below 1 MB, so whole runs are copied at once (the PnP
// probe moves a 2048-byte node buffer in and out for every node).
static uint32_t data_block_run(uint16_t offset, uint16_t n) {
    return offset < DATA_BLOCK_SIZE ? std::min<uint32_t>(n, DATA_BLOCK_SIZE - offset) : 0;
}

void dos_data_put(uint16_t offset, const void* src, uint16_t n) {
    Machine& m = mach();
    uint32_t k = data_block_run(offset, n);
    if (k) std::memcpy(m.mem->data() + DATA_BLOCK + offset, src, k);
}

void dos_data_get(uint16_t offset, void* dst, uint16_t n) {
    Machine& m = mach();
    uint32_t k = data_block_run(offset, n);
    if (k) std::memcpy(dst, m.mem->data() + DATA_BLOCK + offset, k);
    if (k < n) std::memset((uint8_t*)dst + k, 0, n - k);
}

void dos_stdout_write(const char* s, size_t n) {
    Machine& m = mach();
    if (m.console) {
        m.console->stdout_write(s, n);
    } else {
        // One buffer for the whole run: a page is written in many small pieces.
        static std::string u;
        u.clear();
        append_cp850_text(u, s, n);
        std::fwrite(u.data(), 1, u.size(), stdout);
    }
}

void dos_stdout_flush(void) {
    Machine& m = mach();
    if (m.console) {
        m.console->stdout_flush();
    } else {
        std::fflush(stdout);
    }
}
