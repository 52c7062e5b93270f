// Menu entry 9: the TXT report.
#pragma once

struct Snapshot;

// The report path as the program starts with it.
void report_reset(void);

void write_report(const Snapshot& s);
