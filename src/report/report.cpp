#include "report/report.h"

#include "app/snapshot.h"

// The report file, its dialogs and its code page conversion come with the
// report work; until then entry 9 returns to the menu at once.
void report_reset(void) {}
void write_report(const Snapshot&) {}
