// The status value of a database file's line on the pages and in the report.
#pragma once

extern const char DB_STATUS_EXTERNAL[];  // "Extern + integriert": the file is there
extern const char DB_STATUS_BUILTIN[];   // "Interne Ersatzdaten": it is not

// The status value, asked afresh each time. MCA.DAT says "Intern + MCA.DAT"
// instead of DB_STATUS_EXTERNAL; its section passes that text.
const char* db_status_text(const char* file, const char* found_text = DB_STATUS_EXTERNAL);
