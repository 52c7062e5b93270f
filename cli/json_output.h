// `orvscan --json`: the whole start-up snapshot as one JSON document.
#pragma once
#include <map>
#include <string>

struct Snapshot;

namespace cli {

constexpr int JSON_FORMAT = 1;

// The document for snapshot s, as UTF-8 text ending in a line feed. The
// names are those the pages would print at this moment (the databases are
// asked now, as a page asks them when it is drawn). In host mode,
// host_sources names where each record's data came from (emu::Machine).
std::string json_document(const Snapshot& s, const std::map<std::string, std::string>* host_sources = nullptr);

}  // namespace cli
