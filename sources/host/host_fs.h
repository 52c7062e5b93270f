// The files of the running Linux machine, below a root directory: "/" for
// this machine, a copied or prepared tree for --host-root and the tests.
// Every host reader names its /sys, /proc and /dev paths as on the machine
// itself and reaches them only through this. Every open is read-only,
// close-on-exec and never waits: only regular files are read (and character
// devices by read_at), so a FIFO or socket in a file's place is not exposed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class HostFs {
public:
    explicit HostFs(std::string root = "/");

    // The real path of an absolute machine path, e.g. "/sys/block".
    std::string path(const std::string& abs) const;

    // The whole file, at most limit bytes; false when it cannot be opened or read.
    bool read_file(const std::string& abs, std::vector<uint8_t>* out, size_t limit = 1 << 20) const;
    // The first line without its line end; "" when the file cannot be read.
    std::string read_line(const std::string& abs) const;
    // The first line as a number in C notation (decimal, 0x hexadecimal).
    bool read_number(const std::string& abs, unsigned long long* out) const;
    bool exists(const std::string& abs) const;
    // The names in a directory, sorted, without "." and ".."; empty when it cannot be read.
    std::vector<std::string> list(const std::string& abs_dir) const;
    // The target a symbolic link names, as it names it; "" when abs is no link.
    std::string link_target(const std::string& abs) const;
    // n bytes at offset of a file such as /dev/mem or /dev/port; false unless all of them were read.
    bool read_at(const std::string& abs, uint64_t offset, void* buf, size_t n) const;

private:
    std::string root_;
};

// The entries "<prefix><n>" of a directory with their n, sorted by n (ttyS10 after ttyS9).
std::vector<std::pair<unsigned, std::string>> numbered_entries(const HostFs& fs, const std::string& abs_dir,
                                                               const std::string& prefix);

}  // namespace host
