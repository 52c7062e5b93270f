#include "output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

bool write_all(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        off += (size_t)w;
    }
    return true;
}

std::string reason(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// Writes a new file beside target and renames it over target; with replace
// clear the rename refuses a target that appeared in the meantime.
bool write_and_rename(const std::string& target, const std::string& bytes, bool replace, mode_t mode,
                      std::string& error) {
    std::string tmpl = parent_directory(target) + "/.orvscan-XXXXXX";
    std::string tmp = tmpl;
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = reason(target, errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        int rc = replace ? ::rename(tmp.c_str(), target.c_str())
                         : ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (rc != 0) {
            ok = false;
            err = errno;
        }
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        error = err == EEXIST ? target + ": exists; add --force to replace it" : reason(target, err);
    }
    return ok;
}

}  // namespace

std::string parent_directory(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

bool write_output_file(const std::string& path, const std::string& bytes, bool force, std::string& error) {
    if (path == "-") {
        if (!write_all(STDOUT_FILENO, bytes)) {
            error = reason("standard output", errno);
            return false;
        }
        return true;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = reason(path, errno);
            return false;
        }
        mode_t mask = ::umask(0);
        ::umask(mask);
        return write_and_rename(path, bytes, false, 0666 & ~mask, error);
    }
    if (S_ISDIR(st.st_mode)) {
        error = path + ": is a directory";
        return false;
    }
    if (!force) {
        error = path + ": exists; add --force to replace it";
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // Replace the file a symbolic link points to, not the link.
        char real[PATH_MAX];
        std::string target = ::realpath(path.c_str(), real) ? std::string(real) : path;
        return write_and_rename(target, bytes, true, st.st_mode & 07777, error);
    }
    // A device or a pipe is written as it is, and never waited on.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = reason(path, errno);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool ok = write_all(fd, bytes);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) error = reason(path, err);
    return ok;
}

}  // namespace cli
