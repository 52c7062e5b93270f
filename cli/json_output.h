// `orvscan --json`: the whole start-up snapshot as one JSON document.
#pragma once
#include <ctime>
#include <map>
#include <string>
#include <vector>

struct Snapshot;

namespace cli {

constexpr int JSON_FORMAT = 2;

// Where the document's machine came from and when it was examined: the
// "run" block, which tells a Linux host from a recorded profile.
struct RunInfo {
    bool host = true;            // this Linux machine (host mode), else a profile
    std::string hostname;        // host mode: this machine's name
    std::string host_root;       // host mode with --host-root: the tree, absolute
    std::string profile;         // a profile: its directory, absolute
    std::time_t time = 0;        // when the run started
    std::string kernel_release;  // the running kernel's release; empty when unknown
};

// The RunInfo of this process: the host's name and kernel, the time now.
RunInfo this_run(bool host, const std::string& host_root, const std::string& profile_dir);

// The document for snapshot s, as UTF-8 text ending in a line feed. The
// names are those the pages would print at this moment (the databases are
// asked now, as a page asks them when it is drawn). In host mode,
// host_sources names where each record's data came from (emu::Machine).
std::string json_document(const Snapshot& s, const RunInfo& run,
                          const std::map<std::string, std::string>* host_sources = nullptr);

// The name databases that are there but larger than the program reads
// (they count as absent), in the order the program names them.
std::vector<std::string> oversized_databases();

}  // namespace cli
