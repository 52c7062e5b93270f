// `orvscan --report FILE`: the report of menu entry 9 without the screen and
// the dialogs, for scripts.
#pragma once
#include <string>

struct Snapshot;

namespace cli {

enum class ReportEncoding { CP850, CP1252, UTF8 };

// The report file's bytes: CR LF line ends; code page 850 as menu entry 9
// writes it, code page 1252 as its conversion gives it, or UTF-8.
std::string report_bytes(const Snapshot& s, ReportEncoding encoding);

}  // namespace cli
