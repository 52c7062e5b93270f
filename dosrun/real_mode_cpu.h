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
};

struct RunResult {
    RunEnd end = RunEnd::UNANSWERED;
    int exit_code = 0;
    std::string what;  // for UNANSWERED: what was asked and where
    bool write_limit_reached = false;  // a write was cut short by FileLimits::write_limit
};

// Runs p on m (attached as the machine of the real-mode interface) for at most
// timeout_ms of wall time. The key script, if any, is m.console; `files`
// bounds what it may do to the user's files.
RunResult run_program(emu::Machine& m, const DosProcess& p, uint32_t timeout_ms, const FileLimits& files = {});

}  // namespace dosrun
