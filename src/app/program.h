// The program: start-up probes, the menu loop and its dispatch, shut-down.
#pragma once
#include <cstdint>

#include "snapshot/snapshot.h"

// Every module's run state as it is when the program is loaded: the screen,
// the paging, the menu selection and the report path.
void program_reset(void);

// The start-up: program_reset, then the probes on the attached machine into
// the program's snapshot, which it returns.
const Snapshot& program_start(void);

// The whole interactive run on the attached machine; returns the exit status 0.
int program_main(void);

// Section n's screen writer (1..8) on the snapshot of program_start, with no
// page open, so its text goes to standard output. Returns 0, or 2 for a bad n.
int program_show(int n);
