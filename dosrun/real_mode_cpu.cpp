#include "real_mode_cpu.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "dos_handles.h"
#include "dos_memory.h"
#include "key_script.h"
#include "platform/realmode.h"

namespace dosrun {

namespace {

constexpr uint32_t EFLAGS_CF = 0x0001;
constexpr uint32_t EFLAGS_AC = 0x40000;
constexpr uint32_t EFLAGS_ID = 0x200000;
// The address the run is started "until": past anything mapped, never reached.
constexpr uint64_t NEVER = 0x1000000;

struct Run {
    uc_engine* uc = nullptr;
    emu::Machine* m = nullptr;
    DosHandles* dos = nullptr;
    DosMemory* memory = nullptr;
    RunResult result;
    bool stopped = false;
    // A firmware entry has answered: the run stops there and goes on at
    // the caller after a RETF (the emulator takes a new instruction pointer
    // only between runs).
    bool retf_pending = false;
};

uint16_t reg16(uc_engine* uc, int id) {
    uint16_t v = 0;
    uc_reg_read(uc, id, &v);
    return v;
}
uint32_t reg32(uc_engine* uc, int id) {
    uint32_t v = 0;
    uc_reg_read(uc, id, &v);
    return v;
}
void set16(uc_engine* uc, int id, uint16_t v) { uc_reg_write(uc, id, &v); }
void set32(uc_engine* uc, int id, uint32_t v) { uc_reg_write(uc, id, &v); }

// The processor's registers as the real-mode interface takes them, and back.
Regs regs_of(uc_engine* uc) {
    Regs r{};
    r.eax = reg32(uc, UC_X86_REG_EAX);
    r.ebx = reg32(uc, UC_X86_REG_EBX);
    r.ecx = reg32(uc, UC_X86_REG_ECX);
    r.edx = reg32(uc, UC_X86_REG_EDX);
    r.esi = reg32(uc, UC_X86_REG_ESI);
    r.edi = reg32(uc, UC_X86_REG_EDI);
    r.ebp = reg32(uc, UC_X86_REG_EBP);
    r.ds = reg16(uc, UC_X86_REG_DS);
    r.es = reg16(uc, UC_X86_REG_ES);
    r.cflag = (uint16_t)(reg32(uc, UC_X86_REG_EFLAGS) & EFLAGS_CF);
    return r;
}

void put_regs(uc_engine* uc, const Regs& r) {
    set32(uc, UC_X86_REG_EAX, r.eax);
    set32(uc, UC_X86_REG_EBX, r.ebx);
    set32(uc, UC_X86_REG_ECX, r.ecx);
    set32(uc, UC_X86_REG_EDX, r.edx);
    set32(uc, UC_X86_REG_ESI, r.esi);
    set32(uc, UC_X86_REG_EDI, r.edi);
    set32(uc, UC_X86_REG_EBP, r.ebp);
    set16(uc, UC_X86_REG_DS, r.ds);
    set16(uc, UC_X86_REG_ES, r.es);
    uint32_t fl = reg32(uc, UC_X86_REG_EFLAGS);
    set32(uc, UC_X86_REG_EFLAGS, r.cflag ? fl | EFLAGS_CF : fl & ~EFLAGS_CF);
}

std::string where(uc_engine* uc) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " at %04X:%04X (AX=%04X BX=%04X CX=%04X DX=%04X)", reg16(uc, UC_X86_REG_CS),
                  reg16(uc, UC_X86_REG_IP), reg16(uc, UC_X86_REG_AX), reg16(uc, UC_X86_REG_BX),
                  reg16(uc, UC_X86_REG_CX), reg16(uc, UC_X86_REG_DX));
    return buf;
}

void stop(Run& run, RunEnd end, const std::string& what = std::string()) {
    if (run.stopped) return;
    run.stopped = true;
    run.result.end = end;
    run.result.what = what;
    uc_emu_stop(run.uc);
}

void unanswered(Run& run, const char* fmt, unsigned a, unsigned b = 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    stop(run, RunEnd::UNANSWERED, buf + where(run.uc));
}

uint32_t stack_addr(uc_engine* uc, uint16_t offset) {
    return (uint32_t)reg16(uc, UC_X86_REG_SS) * 16 + (uint16_t)(reg16(uc, UC_X86_REG_SP) + offset);
}

uint16_t stack_word(Run& run, uint16_t offset) {
    uint32_t a = stack_addr(run.uc, offset);
    return (uint16_t)(run.m->at(a) | run.m->at(a + 1) << 8);
}

// The instruction pointer in a code hook: the hook's linear address less the
// code segment's base (the register itself is not brought up to date there).
uint16_t code_ip(uc_engine* uc, uint64_t address) {
    return (uint16_t)(address - (uint64_t)reg16(uc, UC_X86_REG_CS) * 16);
}

// RETF: back to the caller of a far call, its arguments left on the stack.
void far_return(Run& run) {
    uint16_t ip = stack_word(run, 0), cs = stack_word(run, 2);
    set16(run.uc, UC_X86_REG_SP, (uint16_t)(reg16(run.uc, UC_X86_REG_SP) + 4));
    set16(run.uc, UC_X86_REG_CS, cs);
    set16(run.uc, UC_X86_REG_IP, ip);
}

// The interrupt vectors the emulated PC has services behind.
bool pc_service(uint32_t vector) {
    switch (vector) {
        case 0x10: case 0x11: case 0x12: case 0x15: case 0x1A: case 0x2F: return true;
        default: return false;
    }
}

void on_interrupt(uc_engine* uc, uint32_t intno, void* user) {
    Run& run = *static_cast<Run*>(user);
    Regs r = regs_of(uc);
    if (pc_service(intno)) {
        int86((uint8_t)intno, r);
        put_regs(uc, r);
        return;
    }
    if (intno == 0x20) {
        stop(run, RunEnd::EXITED);
        return;
    }
    if (intno != 0x21) {
        unanswered(run, "unanswered INT %02Xh", intno);
        return;
    }
    uint8_t ah = reg_hi(r.eax);
    if (ah == 0x4C) {
        run.result.exit_code = reg_lo(r.eax);
        stop(run, RunEnd::EXITED);
        return;
    }
    if (ah == 0x08 || ah == 0x30) {  // console input, version: the emulated DOS of the Linux build
        int86(0x21, r);
        put_regs(uc, r);
        auto* keys = dynamic_cast<KeyScript*>(run.m->console);
        if (ah == 0x08 && keys && keys->exhausted()) stop(run, RunEnd::OUT_OF_KEYS);
        return;
    }
    if (run.dos->call(r) || run.memory->call(r)) {
        put_regs(uc, r);
        return;
    }
    unanswered(run, "unanswered INT 21h function AX=%04Xh", reg_x(r.eax));
}

// A far call reached the XMS driver's control function: registers in and out.
void on_xms_entry(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    Run& run = *static_cast<Run*>(user);
    uint16_t cs = reg16(uc, UC_X86_REG_CS), ip = code_ip(uc, address);
    if (cs != run.m->xms.seg || ip != run.m->xms.off) {
        unanswered(run, "far call to %04X:%04X, not the XMS entry as announced", cs, ip);
        return;
    }
    Regs r = regs_of(uc);
    far_call(cs, ip, r);
    put_regs(uc, r);
    run.retf_pending = true;
    uc_emu_stop(uc);
}

// A far call reached the PnP BIOS entry: the function number and its
// arguments are the words above the return address, the answer is AX.
void on_pnp_entry(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    Run& run = *static_cast<Run*>(user);
    uint16_t cs = reg16(uc, UC_X86_REG_CS), ip = code_ip(uc, address);
    if (cs != run.m->pnp.seg || ip != run.m->pnp.off) {
        unanswered(run, "far call to %04X:%04X, not the PnP BIOS entry as announced", cs, ip);
        return;
    }
    // As many words as the longest function takes (01h: seven); the BIOS
    // reads what its function needs, whatever the caller pushed.
    uint16_t args[7];
    for (uint16_t i = 0; i < 7; i++) args[i] = stack_word(run, (uint16_t)(4 + 2 * i));
    uint16_t ax = far_call_stack(cs, ip, args, 7);
    set16(uc, UC_X86_REG_AX, ax);
    run.retf_pending = true;
    uc_emu_stop(uc);
}

// POPFD: bits 21 (ID) and 18 (AC) change only as the machine's processor lets
// them; one that does not toggle is put back to its value before the pop.
void on_popfd(uc_engine* uc, uint64_t, uint32_t, void* user) {
    Run& run = *static_cast<Run*>(user);
    uint32_t before = 0, after = 0;
    cpu_eflags_toggle(EFLAGS_ID | EFLAGS_AC, &before, &after);
    uint32_t fixed = (EFLAGS_ID | EFLAGS_AC) & ~(before ^ after);
    uint32_t flags = reg32(uc, UC_X86_REG_EFLAGS);
    uint32_t a = stack_addr(uc, 0);
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)run.m->at(a + i) << (8 * i);
    v = (v & ~fixed) | (flags & fixed);
    for (int i = 0; i < 4; i++) run.m->at(a + i) = (uint8_t)(v >> (8 * i));
}

int on_cpuid(uc_engine* uc, void*) {
    uint32_t out[4];
    cpu_cpuid(reg32(uc, UC_X86_REG_EAX), &out[0], &out[1], &out[2], &out[3]);
    set32(uc, UC_X86_REG_EAX, out[0]);
    set32(uc, UC_X86_REG_EBX, out[1]);
    set32(uc, UC_X86_REG_ECX, out[2]);
    set32(uc, UC_X86_REG_EDX, out[3]);
    return 1;  // the instruction itself is not run
}

// A word or doubleword read from a port is the bytes of consecutive ports,
// as the bus splits it for 8-bit devices.
uint32_t on_in(uc_engine*, uint32_t port, int size, void*) {
    uint32_t v = 0;
    for (int i = 0; i < size; i++) v |= (uint32_t)realmode_port_in((uint16_t)(port + i)) << (8 * i);
    return v;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t, void* user) {
    unanswered(*static_cast<Run*>(user), "OUT to port %04Xh (%u bytes): the program only reads", port, (unsigned)size);
}

bool on_unmapped(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user) {
    unanswered(*static_cast<Run*>(user), "access to unmapped address %06Xh", (unsigned)address);
    return false;
}

}  // namespace

RunResult run_program(emu::Machine& m, const DosProcess& p, uint32_t timeout_ms, const FileLimits& files) {
    Run run;
    run.m = &m;
    DosHandles dos(m, files);
    dos.set_dta(p.psp, 0x80);
    run.dos = &dos;
    DosMemory memory(m, p.first_mcb, p.psp);
    run.memory = &memory;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &run.uc) != UC_ERR_OK) {
        run.result.what = "the x86 emulator could not be started";
        return run.result;
    }
    uc_engine* uc = run.uc;
    emu::attach(&m);
    // The first megabyte is the machine's own memory; the 64 KB above it
    // show it again from 0, as with the A20 line off.
    uc_mem_map_ptr(uc, 0, emu::MEM_SIZE, UC_PROT_ALL, m.mem->data());
    uc_mem_map_ptr(uc, emu::MEM_SIZE, 0x10000, UC_PROT_ALL, m.mem->data());

    uc_hook h;
    uc_hook_add(uc, &h, UC_HOOK_INTR, (void*)on_interrupt, &run, 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_INSN, (void*)on_in, &run, 1, 0, UC_X86_INS_IN);
    uc_hook_add(uc, &h, UC_HOOK_INSN, (void*)on_out, &run, 1, 0, UC_X86_INS_OUT);
    uc_hook_add(uc, &h, UC_HOOK_INSN, (void*)on_cpuid, &run, 1, 0, UC_X86_INS_CPUID);
    uc_hook_add(uc, &h, UC_HOOK_MEM_UNMAPPED, (void*)on_unmapped, &run, 1, 0);
    if (m.xms.present) {
        uint64_t a = (uint64_t)m.xms.seg * 16 + m.xms.off;
        uc_hook_add(uc, &h, UC_HOOK_CODE, (void*)on_xms_entry, &run, a, a);
    }
    if (m.pnp.present) {
        uint64_t a = (uint64_t)m.pnp.seg * 16 + m.pnp.off;
        uc_hook_add(uc, &h, UC_HOOK_CODE, (void*)on_pnp_entry, &run, a, a);
    }
    // Every place in the program's image that holds POPFD (66h 9Dh); a hook
    // on bytes that are data never fires.
    for (uint32_t a = (uint32_t)p.psp * 16; a + 1 < p.image_end; a++) {
        if (m.at(a) == 0x66 && m.at(a + 1) == 0x9D)
            uc_hook_add(uc, &h, UC_HOOK_CODE, (void*)on_popfd, &run, (uint64_t)a, (uint64_t)a);
    }

    // The registers DOS hands a program it starts.
    Regs start{};
    start.ds = start.es = p.psp;
    put_regs(uc, start);
    set16(uc, UC_X86_REG_SS, p.ss);
    set16(uc, UC_X86_REG_SP, p.sp);
    set16(uc, UC_X86_REG_CS, p.cs);
    set32(uc, UC_X86_REG_EFLAGS, 0x0202);
    // The time limit: a watchdog stops the processor from outside (the
    // emulator's own timer costs a thread per start, and a far call starts
    // it again).
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false, timed_out = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> g(lock);
        if (wake.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return finished; })) return;
        timed_out = true;
        // Again until the run has ended: a stop between two starts is lost.
        do {
            uc_emu_stop(uc);
        } while (!wake.wait_for(g, std::chrono::milliseconds(10), [&] { return finished; }));
    });
    uint64_t pc = (uint64_t)p.cs * 16 + p.ip;
    uc_err err;
    for (;;) {
        err = uc_emu_start(uc, pc, NEVER, 0, 0);
        std::lock_guard<std::mutex> g(lock);
        if (!run.retf_pending || run.stopped || timed_out) break;
        run.retf_pending = false;
        far_return(run);
        pc = (uint64_t)reg16(uc, UC_X86_REG_CS) * 16 + reg16(uc, UC_X86_REG_IP);
    }
    {
        std::lock_guard<std::mutex> g(lock);
        finished = true;
    }
    wake.notify_one();
    watchdog.join();
    if (!run.stopped) {
        if (timed_out) {
            run.result.end = RunEnd::TIMED_OUT;
            run.result.what = "still running after the time limit" + where(uc);
        } else {
            run.result.end = RunEnd::UNANSWERED;
            run.result.what = std::string("the processor stopped: ") + uc_strerror(err) + where(uc);
        }
    }
    uc_close(uc);
    emu::attach(nullptr);
    run.result.write_limit_reached = dos.limit_reached();
    return run.result;
}

}  // namespace dosrun
