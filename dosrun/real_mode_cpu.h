// Runs a loaded DOS program instruction by instruction on an emulated x86
// processor (Unicorn) in real mode, over the emulated PC's first megabyte.
// Every way the program reaches past its own code — INT n, a far call to a
// firmware entry point, IN, CPUID, the EFLAGS toggle test — is answered by
// the emulated PC's services through the same real-mode interface the Linux
// build calls; DOS's own functions by this folder's DOS.
#pragma once
#include <cstdint>
#include <string>

#include "dos_handles.h"
#include "dos_process.h"
#include "emu/machine.h"

namespace dosrun {

enum class RunEnd {
    EXITED,        // INT 21h AH=4Ch (or INT 20h): exit_code holds AL
    OUT_OF_KEYS,   // the program waited for a key after the key script's last one
    UNANSWERED,    // it asked for something the emulated PC does not answer, or the CPU faulted
    TIMED_OUT,     // it was still running when the time was up
    VECTORS_LEFT,  // it ended (exit_code) with interrupt vectors not as it found them
    ENDED_BY_DOS,  // DOS ended it: a break or critical error with DOS's own handler, or Abort
};

// How the processor's FLAGS look: as the profile's processor (a 386 or
// later), or bits 12-15 after PUSHF as an 8086 (always set) or a 286 in real
// mode (always clear) shows them; a 386 also keeps AC and ID fixed.
enum class CpuModel { PROFILE, I8086, I286, I386 };

struct RunOptions {
    uint32_t timeout_ms = 60000;
    CpuModel cpu = CpuModel::PROFILE;
    // Standard input is a file holding the key script (ORVSCAN < KEYS.TXT)
    // instead of the console.
    bool stdin_redirected = false;
    // The nth write to a file (1 = the first) meets a critical error, which
    // goes to the program's INT 24h handler; 0: none.
    unsigned critical_write = 0;
    bool critical_no_fail = false;  // ... and DOS does not allow Fail there
    FileLimits files;               // what it may do to the user's files
};

struct RunResult {
    RunEnd end = RunEnd::UNANSWERED;
    int exit_code = 0;
    std::string what;  // for UNANSWERED, VECTORS_LEFT, ENDED_BY_DOS: what and where
    bool write_limit_reached = false;  // a write was cut short by FileLimits::write_limit
};

// Runs p on m (attached as the machine of the real-mode interface). The key
// script, if any, is m.console.
RunResult run_program(emu::Machine& m, const DosProcess& p, const RunOptions& options);

}  // namespace dosrun
