// How the DOS program ends: the errorlevel exit that puts the interrupt
// vectors back, and what a Ctrl-C / Ctrl-Break or a critical error DOS may
// not fail does before the end.
#pragma once

// Errorlevels of the start-up and of a break (0-2 are the program's own).
constexpr int RT_EXIT_NO_386 = 3;       // the processor is older than the 386
constexpr int RT_EXIT_OLD_DOS = 4;      // DOS is older than 3.0
constexpr int RT_EXIT_BREAK = 5;        // ended by Ctrl-C or Ctrl-Break

extern "C" {
// Ends the program with this errorlevel after putting INT 23h and INT 24h back.
[[noreturn]] void rt_exit(int status);

// Called in this order when a break ends the program; each may be null.
// rt_break_cleanup removes what the program must not leave behind (an
// unfinished file); rt_break_screen puts the screen back as at the start.
// rt_break_screen alone runs (video BIOS calls only) when DOS ends the
// program after a critical error it does not let fail.
extern void (*rt_break_cleanup)(void);
extern void (*rt_break_screen)(void);

// Entered from the INT 23h handler on the program's own stack; never returns.
[[noreturn]] void rt_on_break(void);
// Entered from the INT 24h handler before DOS ends the program.
void rt_on_critical_abort(void);
}
