/*
 * Passes the break cleanup that rt_main registers on to the report code.
 */
#include "doscli/temporary.h"

#include "report/report.h"

void dos_discard_temporary(void) { report_undo_unfinished(); }
