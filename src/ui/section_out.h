// The one funnel for section text. Every screen writer and report writer
// puts its lines through section_printf: into the report file f, or onto the
// paged screen when f is null. A line that page and report share is written
// once, by code that takes f.
#pragma once
#include <cstdint>
#include <cstdio>

void section_printf(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where a block's labels stand: the page and the report indent and pad them
// differently, so a line both show is still written once.
struct SectionFieldLayout {
    uint8_t page_indent, page_width, report_indent, report_width;
};

// A labelled line: the label indented and padded for f's side, ": ", then the
// formatted value.
void section_field(FILE* f, const SectionFieldLayout& layout, const char* label, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// 60 hyphens and a line end: the separator under every heading.
extern const char SECTION_SEPARATOR[];
// 60 equals signs and a line end: the rule lines of the report's header and footer.
extern const char REPORT_RULE[];

// A heading inside a section: the title over the separator.
void section_subheading(FILE* f, const char* title);

// A section's heading: on the page a blank line, the page title and the
// separator; in the report the separator, the report title, the separator
// and a blank line.
void section_heading(FILE* f, const char* page_title, const char* report_title);
