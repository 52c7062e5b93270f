/*
 * Sends formatted text to a report file or, when the file pointer is null, to the paged screen.
 * section_vprintf makes that choice for the output; the variadic functions above it only pack
 * their arguments and pass them down, and the headings are built from section_printf calls.
 */
#include "ui/section_out.h"

#include <cstdarg>

#include "ui/page.h"

const char SECTION_SEPARATOR[] = "------------------------------------------------------------\n";
const char REPORT_RULE[] = "============================================================\n";

static void section_vprintf(FILE* f, const char* format, va_list ap) {
    if (f) {
        std::vfprintf(f, format, ap);
    } else {
        page_vprintf(format, ap);
    }
}

void section_printf(FILE* f, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    section_vprintf(f, format, ap);
    va_end(ap);
}

void section_field(FILE* f, const SectionFieldLayout& layout, const char* label, const char* format, ...) {
    const int indent = f ? layout.report_indent : layout.page_indent;
    const int width = f ? layout.report_width : layout.page_width;
    // The indent is an empty string padded to that width. A label longer than width is not cut, so
    // its colon moves right.
    section_printf(f, "%*s%-*s: ", indent, "", width, label);
    va_list ap;
    va_start(ap, format);
    section_vprintf(f, format, ap);
    va_end(ap);
}

void section_subheading(FILE* f, const char* title) { section_printf(f, "%s\n%s", title, SECTION_SEPARATOR); }

void section_heading(FILE* f, const char* page_title, const char* report_title) {
    if (f) {
        section_printf(f, "%s%s\n%s\n", SECTION_SEPARATOR, report_title, SECTION_SEPARATOR);
    } else {
        section_printf(f, "\n%s\n%s", page_title, SECTION_SEPARATOR);
    }
}
