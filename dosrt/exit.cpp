// The end of the program on a break: the hooks, a line on standard error,
// and the errorlevel exit.
#include "exit.h"

#include "intr.h"

extern "C" {

void (*rt_break_cleanup)(void) = nullptr;
void (*rt_break_screen)(void) = nullptr;

namespace {
// A second break while the first one's cleanup calls DOS ends at once.
bool g_breaking;
const char BREAK_TEXT[] = "ORVSCAN abgebrochen.\r\n";
}  // namespace

void rt_on_break(void) {
    if (!g_breaking) {
        g_breaking = true;
        if (rt_break_cleanup) rt_break_cleanup();
        if (rt_break_screen) rt_break_screen();
        Regs r = dos_regs(0x4000);
        r.ebx = 2;  // standard error: the console even when the output is redirected
        r.ecx = sizeof BREAK_TEXT - 1;
        r.edx = (uint32_t)(uintptr_t)BREAK_TEXT;
        rt_intr(0x21, &r);
    }
    rt_exit(RT_EXIT_BREAK);
}

void rt_on_critical_abort(void) {
    if (rt_break_screen) rt_break_screen();
}

}  // extern "C"
