#include "ui/section_out.h"

#include <cstdarg>

#include "hwdb/db.h"
#include "ui/page.h"

const char SECTION_SEPARATOR[] = "------------------------------------------------------------\n";
const char REPORT_RULE[] = "============================================================\n";
const char DB_STATUS_EXTERNAL[] = "Extern + integriert";
const char DB_STATUS_BUILTIN[] = "Interne Ersatzdaten";

void section_printf(FILE* f, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    if (f) {
        std::vfprintf(f, format, ap);
    } else {
        page_vprintf(format, ap);
    }
    va_end(ap);
}

void section_heading(FILE* f, const char* page_title, const char* report_title) {
    if (f) {
        section_printf(f, "%s%s\n%s\n", SECTION_SEPARATOR, report_title, SECTION_SEPARATOR);
    } else {
        section_printf(f, "\n%s\n%s", page_title, SECTION_SEPARATOR);
    }
}

const char* db_status_text(const char* file, const char* found_text) {
    return db_file_exists(file) ? found_text : DB_STATUS_BUILTIN;
}
