/*
 * Puts the root in front of an absolute machine path and reads files, directories and links there
 * through system calls. Text passes through layers: read_number parses the line that read_line
 * cuts from the bytes of read_file, and numbered_entries filters and sorts what list returns.
 * Missing input comes back as false or an empty result, but list throws when a directory fails for
 * another reason. No descriptor stays open between calls.
 */
#include "sources/host/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace host {

// Trailing slashes go because abs brings its own: "/" becomes "" and "/tmp/t/" becomes "/tmp/t",
// so "/sys" maps to "/sys" or "/tmp/t/sys".
HostFs::HostFs(std::string root) : root_(std::move(root)) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
}

std::string HostFs::path(const std::string& abs) const { return root_ + abs; }

namespace {

// Opened without waiting (a FIFO put in a file's place would block for
// ever) and judged by what was opened: a regular file, or for `devices` also
// a character device (/dev/mem, /dev/port). Anything else is not exposed.
int open_read(const std::string& p, bool devices = false) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (devices && S_ISCHR(st.st_mode)))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool HostFs::read_file(const std::string& abs, std::vector<uint8_t>* out, size_t limit) const {
    out->clear();
    int fd = open_read(path(abs));
    if (fd < 0) return false;
    bool ok = true;
    uint8_t buf[4096];
    // Reaching limit is a success with the file cut short: with limit 5000 the loop asks for 4096
    // bytes and, after a full read, for 904.
    while (out->size() < limit) {
        size_t want = std::min(sizeof buf, limit - out->size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out->insert(out->end(), buf, buf + n);
    }
    ::close(fd);
    // An error midway drops the bytes already read, so false comes with an empty vector.
    if (!ok) out->clear();
    return ok;
}

std::string HostFs::read_line(const std::string& abs) const {
    std::vector<uint8_t> bytes;
    if (!read_file(abs, &bytes, 4096)) return "";
    std::string s(bytes.begin(), bytes.end());
    size_t nl = s.find('\n');
    if (nl != std::string::npos) s.resize(nl);
    return s;
}

bool HostFs::read_number(const std::string& abs, unsigned long long* out) const {
    std::string s = read_line(abs);
    // strtoull would accept "-1" and wrap it to the largest value.
    if (s.empty() || s[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 goes by the prefix: "0x1F" gives 31 and "010" gives 8. Text after the digits is
    // ignored.
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (end == s.c_str() || errno == ERANGE) return false;
    *out = v;
    return true;
}

bool HostFs::exists(const std::string& abs) const {
    struct stat st;
    return ::stat(path(abs).c_str(), &st) == 0;
}

std::vector<std::string> HostFs::list(const std::string& abs_dir) const {
    std::vector<std::string> names;
    const std::string p = path(abs_dir);
    DIR* d = ::opendir(p.c_str());  // glibc opens directories close-on-exec
    if (!d) {
        // Only a directory that is not there (or not readable by this user)
        // is not exposed; running out of memory or descriptors is no answer.
        int err = errno;
        if (err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM) return names;
        if (err == ENOMEM) throw std::bad_alloc();
        throw std::runtime_error("orvscan: " + p + ": " + std::strerror(err));
    }
    // Closes the directory on return and also when the loop below throws.
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{d};
    for (;;) {
        // readdir returns null both at the end and on failure; errno, cleared before each call,
        // tells them apart.
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (int err = errno) throw std::runtime_error("orvscan: " + p + ": " + std::strerror(err));
            break;
        }
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string HostFs::link_target(const std::string& abs) const {
    char buf[4096];
    const ssize_t n = ::readlink(path(abs).c_str(), buf, sizeof buf);
    // readlink cuts a long target without an error, so a full buffer counts as no answer.
    return n > 0 && (size_t)n < sizeof buf ? std::string(buf, (size_t)n) : std::string();
}

bool HostFs::read_at(const std::string& abs, uint64_t offset, void* buf, size_t n) const {
    int fd = open_read(path(abs), true);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd, (uint8_t*)buf + done, n - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // End of file or an error stops the loop; buf may then hold some bytes although the result
        // is false.
        if (got <= 0) break;
        done += (size_t)got;
    }
    ::close(fd);
    return done == n;
}

std::vector<std::pair<unsigned, std::string>> numbered_entries(const HostFs& fs, const std::string& abs_dir,
                                                               const std::string& prefix) {
    std::vector<std::pair<unsigned, std::string>> v;
    for (const std::string& name : fs.list(abs_dir)) {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string num = name.substr(prefix.size());
        // Six digits at most keep the number within the range of unsigned.
        if (num.find_first_not_of("0123456789") != std::string::npos || num.size() > 6) continue;
        v.emplace_back((unsigned)std::stoul(num), name);
    }
    // list sorts names as text, which puts ttyS10 before ttyS9; pairs compare by number first.
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace host
