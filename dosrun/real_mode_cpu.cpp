#include "real_mode_cpu.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <utility>
#include <mutex>
#include <thread>

#include "dos_handles.h"
#include "dos_memory.h"
#include "key_script.h"
#include "platform/realmode.h"
#include "platform/pcdata.h"

namespace dosrun {

namespace {

constexpr uint32_t EFLAGS_CF = 0x0001;
// The address the run is started "until": past anything mapped, never reached.
constexpr uint64_t NEVER = 0x1000000;
// In DOS's own paragraph below the first memory control block: where the
// program's INT 23h and INT 24h handlers return to (JMP $ each, never run
// for long), and the device header a critical error names (zeros: a disk).
constexpr uint16_t BREAK_RETURN = 0x0000;
constexpr uint16_t CRITICAL_RETURN = 0x0002;
constexpr uint16_t DEVICE_HEADER = 0x0008;
// AH of INT 24h for the write that fails: a write (bit 0) in the data area
// (bits 1-2), Fail (bit 3, unless the run says not), Retry and Ignore
// allowed; DI: write fault; AX after Fail: "fail on INT 24h".
constexpr uint8_t CRITICAL_AH = 0x3F;
constexpr uint8_t CRITICAL_FAIL_ALLOWED = 0x08;
constexpr uint16_t CRITICAL_DI = 0x000A;
constexpr uint16_t ERR_FAIL_ON_INT24 = 0x53;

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
    // Or it goes on at jump_cs:jump_ip (a handler of the program called, or
    // returned from).
    bool jump_pending = false;
    uint16_t jump_cs = 0, jump_ip = 0;
    const RunOptions* options = nullptr;
    uint16_t dos_seg = 0;   // the paragraph of BREAK_RETURN and CRITICAL_RETURN
    uint16_t psp = 0;
    uint8_t vectors[1024] = {};  // the interrupt vector table at the start
    unsigned file_writes = 0;
    bool pushf_pending = false;
    // The DOS call a break or critical error interrupted: its registers at
    // the INT 21h, where it returns to, the stack pointer and flags then.
    struct Interrupted {
        bool active = false;
        Regs regs{};
        uint16_t cs = 0, ip = 0, sp = 0, flags = 0;
    } brk, critical;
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

void push16(Run& run, uint16_t v) {
    uint16_t sp = (uint16_t)(reg16(run.uc, UC_X86_REG_SP) - 2);
    set16(run.uc, UC_X86_REG_SP, sp);
    uint32_t a = (uint32_t)reg16(run.uc, UC_X86_REG_SS) * 16 + sp;
    run.m->at(a) = (uint8_t)v;
    run.m->at(a + 1) = (uint8_t)(v >> 8);
}

void jump_to(Run& run, uint16_t cs, uint16_t ip) {
    run.jump_pending = true;
    run.jump_cs = cs;
    run.jump_ip = ip;
    uc_emu_stop(run.uc);
}

uint16_t vector_word(const uint8_t* table, unsigned n, unsigned word) {
    return (uint16_t)(table[4 * n + 2 * word] | table[4 * n + 2 * word + 1] << 8);
}

uint16_t vector_word(Run& run, unsigned n, unsigned word) {
    return (uint16_t)(run.m->at(4 * n + 2 * word) | run.m->at(4 * n + 2 * word + 1) << 8);
}

// The program's handler for vector n, or false while the vector is still the
// one DOS had when it started the program (DOS's own handler).
bool program_handler(Run& run, unsigned n, uint16_t& cs, uint16_t& ip) {
    ip = vector_word(run, n, 0);
    cs = vector_word(run, n, 1);
    return ip != vector_word(run.vectors, n, 0) || cs != vector_word(run.vectors, n, 1);
}

// The end of the program: every interrupt vector must be as it found it.
void exited(Run& run, int code) {
    run.result.exit_code = code;
    std::string changed;
    for (unsigned n = 0; n < 256; n++) {
        if (std::memcmp(&run.m->at(4 * n), run.vectors + 4 * n, 4) != 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, " %02Xh", n);
            changed += buf;
        }
    }
    if (changed.empty()) stop(run, RunEnd::EXITED);
    else stop(run, RunEnd::VECTORS_LEFT, "the program ended with interrupt vectors changed:" + changed);
}

// DOS ends the program itself: INT 22h to 24h come back from its PSP.
void ended_by_dos(Run& run, const std::string& why) {
    for (uint32_t i = 0; i < 12; i++) run.m->at(0x22 * 4 + i) = run.m->at((uint32_t)run.psp * 16 + 0x0A + i);
    stop(run, RunEnd::ENDED_BY_DOS, why + where(run.uc));
}

// A Ctrl-C read by console input: DOS calls INT 23h with the registers of the
// call, on the program's stack. IRET from the handler starts the call again,
// RETF with carry set lets DOS end the program; the handler may also end it.
void raise_break(Run& run, const Regs& entry) {
    uint16_t cs, ip;
    if (!program_handler(run, 0x23, cs, ip)) {
        ended_by_dos(run, "Ctrl-C: DOS's own handler ended the program");
        return;
    }
    put_regs(run.uc, entry);
    Run::Interrupted& b = run.brk;
    b = Run::Interrupted{true, entry, reg16(run.uc, UC_X86_REG_CS), reg16(run.uc, UC_X86_REG_IP),
                         reg16(run.uc, UC_X86_REG_SP), reg16(run.uc, UC_X86_REG_FLAGS)};
    push16(run, b.flags);
    push16(run, run.dos_seg);
    push16(run, BREAK_RETURN);
    jump_to(run, cs, ip);
}

void on_break_return(uc_engine* uc, uint64_t, uint32_t, void* user) {
    Run& run = *static_cast<Run*>(user);
    Run::Interrupted& b = run.brk;
    set16(uc, UC_X86_REG_IP, BREAK_RETURN);  // for the messages: a hook does not bring it up to date
    uint16_t sp = reg16(uc, UC_X86_REG_SP);
    if (!b.active || (sp != b.sp && sp != (uint16_t)(b.sp - 2))) {
        unanswered(run, "the INT 23h handler returned with its stack moved (SP %04Xh)", sp);
        return;
    }
    b.active = false;
    if (sp != b.sp) {  // RETF: the flags it pushed are still there
        if (reg32(uc, UC_X86_REG_EFLAGS) & EFLAGS_CF) {
            ended_by_dos(run, "Ctrl-C: the program's handler returned with carry set, DOS ended the program");
            return;
        }
        set16(uc, UC_X86_REG_SP, b.sp);
    }
    jump_to(run, b.cs, (uint16_t)(b.ip - 2));  // the INT 21h again
}

// A critical error in a write: DOS calls INT 24h on the program's stack above
// the registers of the call, with AH what happened and may be answered, AL
// the drive, DI the error, BP:SI the device; the handler answers in AL and
// keeps DS, ES, BX, CX, DX, SS and SP.
void raise_critical(Run& run, const Regs& entry) {
    uint16_t cs, ip;
    if (!program_handler(run, 0x24, cs, ip)) {
        ended_by_dos(run, "critical error in a write: DOS's own handler would ask \"Abort, Retry, Fail?\"");
        return;
    }
    put_regs(run.uc, entry);
    Run::Interrupted& c = run.critical;
    c = Run::Interrupted{true, entry, reg16(run.uc, UC_X86_REG_CS), reg16(run.uc, UC_X86_REG_IP),
                         reg16(run.uc, UC_X86_REG_SP), reg16(run.uc, UC_X86_REG_FLAGS)};
    push16(run, c.flags);
    push16(run, c.cs);
    push16(run, c.ip);
    for (uint16_t v : {entry.es, entry.ds, reg_x(entry.ebp), reg_x(entry.edi), reg_x(entry.esi), reg_x(entry.edx),
                       reg_x(entry.ecx), reg_x(entry.ebx), reg_x(entry.eax)})
        push16(run, v);
    push16(run, c.flags);
    push16(run, run.dos_seg);
    push16(run, CRITICAL_RETURN);
    uint8_t ah = run.options->critical_no_fail ? (uint8_t)(CRITICAL_AH & ~CRITICAL_FAIL_ALLOWED) : CRITICAL_AH;
    set16(run.uc, UC_X86_REG_AX, (uint16_t)(ah << 8 | 0x02));  // drive C:
    set16(run.uc, UC_X86_REG_DI, CRITICAL_DI);
    set16(run.uc, UC_X86_REG_BP, run.dos_seg);
    set16(run.uc, UC_X86_REG_SI, DEVICE_HEADER);
    jump_to(run, cs, ip);
}

void on_critical_return(uc_engine* uc, uint64_t, uint32_t, void* user) {
    Run& run = *static_cast<Run*>(user);
    Run::Interrupted& c = run.critical;
    set16(uc, UC_X86_REG_IP, CRITICAL_RETURN);
    Regs now = regs_of(uc);
    uint16_t sp = reg16(uc, UC_X86_REG_SP);
    if (!c.active || sp != (uint16_t)(c.sp - 24)) {
        unanswered(run, "the INT 24h handler returned with its stack moved (SP %04Xh)", sp);
        return;
    }
    if (now.ds != c.regs.ds || now.es != c.regs.es || reg_x(now.ebx) != reg_x(c.regs.ebx) ||
        reg_x(now.ecx) != reg_x(c.regs.ecx) || reg_x(now.edx) != reg_x(c.regs.edx)) {
        unanswered(run, "the INT 24h handler did not keep DS, ES, BX, CX and DX", 0);
        return;
    }
    c.active = false;
    uint8_t action = reg_lo(now.eax);
    Regs r = c.regs;
    set16(uc, UC_X86_REG_SP, c.sp);
    switch (action) {
        case 0:  // Ignore: as if written
            set_x(r.eax, reg_x(r.ecx));
            r.cflag = 0;
            break;
        case 1:  // Retry: this time the write goes through
            if (!run.dos->call(r)) {
                unanswered(run, "unanswered INT 21h function AX=%04Xh", reg_x(r.eax));
                return;
            }
            break;
        case 3:  // Fail, where allowed (DOS makes it Abort otherwise)
            if (run.options->critical_no_fail) {
                ended_by_dos(run, "Abort (Fail not allowed) at a critical error: DOS ended the program");
                return;
            }
            set_x(r.eax, ERR_FAIL_ON_INT24);
            r.cflag = 1;
            break;
        default:
            ended_by_dos(run, "Abort at a critical error: DOS ended the program");
            return;
    }
    put_regs(uc, r);
    jump_to(run, c.cs, c.ip);
}

// PUSHF as an older processor shows FLAGS: the word it pushed is fixed at
// the start of the next instruction.
void on_flags_code(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    Run& run = *static_cast<Run*>(user);
    if (run.pushf_pending) {
        run.pushf_pending = false;
        uint32_t a = stack_addr(uc, 0);
        uint16_t v = (uint16_t)(run.m->at(a) | run.m->at(a + 1) << 8);
        v = run.options->cpu == CpuModel::I8086 ? (uint16_t)(v | 0xF000) : (uint16_t)(v & 0x0FFF);
        run.m->at(a) = (uint8_t)v;
        run.m->at(a + 1) = (uint8_t)(v >> 8);
    }
    if (run.m->at((uint32_t)address) == 0x9C) run.pushf_pending = true;  // PUSHF, no operand-size prefix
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
        exited(run, 0);
        return;
    }
    if (intno != 0x21) {
        unanswered(run, "unanswered INT %02Xh", intno);
        return;
    }
    const Regs entry = r;
    uint8_t ah = reg_hi(r.eax);
    auto* keys = dynamic_cast<KeyScript*>(run.m->console);
    switch (ah) {
        case 0x4C: exited(run, reg_lo(r.eax)); return;
        case 0x25:  // set vector AL to DS:DX
            for (int i = 0; i < 2; i++) {
                run.m->at(4u * reg_lo(r.eax) + (uint32_t)i) = (uint8_t)(reg_x(r.edx) >> (8 * i));
                run.m->at(4u * reg_lo(r.eax) + 2 + (uint32_t)i) = (uint8_t)(r.ds >> (8 * i));
            }
            return;
        case 0x35:  // vector AL into ES:BX
            set_x(r.ebx, vector_word(run, reg_lo(r.eax), 0));
            r.es = vector_word(run, reg_lo(r.eax), 1);
            put_regs(uc, r);
            return;
        case 0x09: {  // the text at DS:DX up to "$" to standard output
            std::string text;
            for (uint16_t i = 0; i < 0xFFFF; i++) {
                uint8_t c = run.m->at((uint32_t)r.ds * 16 + (uint16_t)(reg_x(r.edx) + i));
                if (c == '$') break;
                text += (char)c;
            }
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            set_lo(r.eax, '$');
            put_regs(uc, r);
            return;
        }
        default: break;
    }
    if (run.options->stdin_redirected && keys && reg_x(r.ebx) == 0) {
        if (reg_x(r.eax) == 0x4400) {  // a file on C:, not written
            set_x(r.edx, 0x0042);
            set_x(r.eax, 0x0042);
            r.cflag = 0;
            put_regs(uc, r);
            return;
        }
        if (ah == 0x3F) {
            uint16_t n = reg_x(r.ecx);
            std::string buf(n, '\0');
            size_t got = keys->take(*run.m, reinterpret_cast<uint8_t*>(buf.data()), n);
            for (size_t i = 0; i < got; i++) run.m->at((uint32_t)r.ds * 16 + (uint16_t)(reg_x(r.edx) + i)) = (uint8_t)buf[i];
            set_x(r.eax, (uint16_t)got);
            r.cflag = 0;
            put_regs(uc, r);
            return;
        }
    }
    if (ah == 0x08 || ah == 0x30) {  // console input, version: the emulated DOS of the Linux build
        bool new_key = run.m->dos.pending_scan < 0;  // not the scan code of an extended key
        int86(0x21, r);
        put_regs(uc, r);
        if (ah == 0x08 && keys && keys->exhausted()) stop(run, RunEnd::OUT_OF_KEYS);
        else if (ah == 0x08 && new_key && reg_lo(r.eax) == 0x03 && !run.options->stdin_redirected)
            raise_break(run, entry);
        return;
    }
    if (ah == 0x40 && reg_x(r.ebx) > 4 && run.options->critical_write && ++run.file_writes == run.options->critical_write) {
        raise_critical(run, entry);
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
    cpu_eflags_toggle(PC_EFLAGS_ID | PC_EFLAGS_AC, &before, &after);
    uint32_t fixed = (PC_EFLAGS_ID | PC_EFLAGS_AC) & ~(before ^ after);
    if (run.options->cpu == CpuModel::I386) fixed = PC_EFLAGS_ID | PC_EFLAGS_AC;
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

RunResult run_program(emu::Machine& m, const DosProcess& p, const RunOptions& options) {
    const uint32_t timeout_ms = options.timeout_ms;
    Run run;
    run.m = &m;
    run.options = &options;
    run.psp = p.psp;
    run.dos_seg = (uint16_t)(p.first_mcb - 1);
    std::memcpy(run.vectors, &m.at(0), sizeof run.vectors);
    for (uint16_t at : {BREAK_RETURN, CRITICAL_RETURN}) {  // JMP $
        m.at((uint32_t)run.dos_seg * 16 + at) = 0xEB;
        m.at((uint32_t)run.dos_seg * 16 + at + 1) = 0xFE;
    }
    for (uint16_t i = DEVICE_HEADER; i < 16; i++) m.at((uint32_t)run.dos_seg * 16 + i) = 0;
    DosHandles dos(m, options.files);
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
    for (auto [at, hook] : {std::pair<uint16_t, void*>{BREAK_RETURN, (void*)on_break_return},
                            std::pair<uint16_t, void*>{CRITICAL_RETURN, (void*)on_critical_return}}) {
        uint64_t a = (uint64_t)run.dos_seg * 16 + at;
        uc_hook_add(uc, &h, UC_HOOK_CODE, hook, &run, a, a);
    }
    if (options.cpu == CpuModel::I8086 || options.cpu == CpuModel::I286)
        uc_hook_add(uc, &h, UC_HOOK_CODE, (void*)on_flags_code, &run, (uint64_t)p.psp * 16, (uint64_t)p.image_end - 1);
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
        if (run.stopped || timed_out) break;
        if (run.jump_pending) {
            run.jump_pending = false;
            set16(uc, UC_X86_REG_CS, run.jump_cs);
            set16(uc, UC_X86_REG_IP, run.jump_ip);
        } else if (run.retf_pending) {
            run.retf_pending = false;
            far_return(run);
        } else {
            break;
        }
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
