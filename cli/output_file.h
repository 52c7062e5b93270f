// Where the script-facing modes (--report, --json) put their bytes: standard
// output, or a Linux file that is created anew, or replaced only on request.
#pragma once
#include <string>

namespace cli {

// Writes bytes to path ("-" is standard output). A file that exists is
// replaced only when force is set; a regular file is replaced as a whole
// (written beside it, then renamed over it), so a failed run leaves it byte
// for byte as it was and never leaves a partial new file. False with a
// one-line reason in error on any failure.
bool write_output_file(const std::string& path, const std::string& bytes, bool force, std::string& error);

// The directory a path's last name stands in (trailing slashes ignored): "."
// for a bare name, "/" for a name in the root. New files are made there first
// and renamed into place.
std::string parent_directory(const std::string& path);

}  // namespace cli
