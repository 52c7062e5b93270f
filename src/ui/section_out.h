// The one funnel for section text. Every screen writer and report writer
// puts its lines through section_printf: into the report file f, or onto the
// paged screen when f is null. A line that page and report share is written
// once, by code that takes f.
#pragma once
#include <cstdio>

void section_printf(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));

// 60 hyphens and a line end: the separator under every heading.
extern const char SECTION_SEPARATOR[];
// 60 equals signs and a line end: the rule lines of the report's header and footer.
extern const char REPORT_RULE[];

// A section's heading: on the page a blank line, the page title and the
// separator; in the report the separator, the report title, the separator
// and a blank line.
void section_heading(FILE* f, const char* page_title, const char* report_title);

// The status values of a database file's line.
extern const char DB_STATUS_EXTERNAL[];  // "Extern + integriert": the file is there
extern const char DB_STATUS_BUILTIN[];   // "Interne Ersatzdaten": it is not

// The status value, asked afresh each time. MCA.DAT says "Intern + MCA.DAT"
// instead of DB_STATUS_EXTERNAL; its section passes that text.
const char* db_status_text(const char* file, const char* found_text = DB_STATUS_EXTERNAL);
