// Where the script-facing modes (--report, --json) put their bytes: standard
// output, or a Linux file that is created anew, or replaced only on request.
#pragma once
#include <string>

namespace cli {

// Writes bytes to path ("-" is standard output). A file that exists is
// replaced only when force is set; a regular file is replaced as a whole
// (written beside it, then renamed over it), so a failed run leaves it byte
// for byte as it was and never leaves a partial new file. False with a
// one-line reason in error on any failure. With `terminal_advice` given, a
// target that turns out to be a terminal once opened (standard output,
// /dev/tty, /proc/self/fd/1, ...) is refused with that advice: its name
// alone does not tell.
bool write_output_file(const std::string& path, const std::string& bytes, bool force, std::string& error,
                       const std::string& terminal_advice = "");

// Holds off the signals that end a run from a terminal or a session (INT,
// TERM, HUP) while a temporary file or directory stands beside its target;
// one that arrives meanwhile is taken after the temporary is gone.
class HoldInterrupts {
public:
    HoldInterrupts();
    ~HoldInterrupts();
    // True when one of them arrived and waits: the caller removes its
    // temporary instead of renaming it into place.
    bool interrupted() const;

private:
    HoldInterrupts(const HoldInterrupts&) = delete;
    HoldInterrupts& operator=(const HoldInterrupts&) = delete;
    unsigned long long old_[16];
};

// The directory a path's last name stands in (trailing slashes ignored): "."
// for a bare name, "/" for a name in the root. New files are made there first
// and renamed into place.
std::string parent_directory(const std::string& path);

}  // namespace cli
