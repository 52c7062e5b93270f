// For the program's break and critical-error handlers: what a run ended in
// the middle of saving a report leaves is put right before the end.
#pragma once

// Removes the report file the program created and has not yet renamed into
// place, and gives the old report its name back if it had been set aside
// (once the new report has the name, the old copy set aside is deleted).
// Safe to call at any time, also twice; it calls DOS (INT 21h AH=41h, 4Eh,
// 56h), so it is called where DOS may be called, not inside INT 24h.
void dos_discard_temporary(void);
