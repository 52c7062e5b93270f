/*
 * Delivers a finished byte string to standard output, a regular file, or a device or pipe, and
 * reports a failure as one line of text. write_output_file picks the route from what stat finds at
 * the path. New and regular files go through write_and_rename, which fills a temporary and renames
 * it into place while HoldInterrupts keeps signals blocked. Other targets are written directly, so
 * a failure there can leave part of the output behind. errno carries the cause, so it is copied
 * before a cleanup call can overwrite it.
 */
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "emu/dos_files.h"

namespace cli {

namespace {

// Carries on after a short write from where it stopped; on false, errno holds the cause.
bool write_all(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for the message.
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
bool write_and_rename(const std::string& target, const std::string& shown, const std::string& bytes, bool replace,
                      mode_t mode, std::string& error) {
    // The temporary shares the target's directory because rename cannot cross file systems.
    std::string tmpl = parent_directory(target) + "/.orvscan-XXXXXX";
    std::string tmp = tmpl;
    // Constructed before the temporary exists and destroyed after the rename or unlink, so a held
    // signal cannot strand it.
    HoldInterrupts hold;
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = reason(shown, errno);
        return false;
    }
    // mkostemp creates the file with mode 0600; fchmod sets the wanted mode, unfiltered by the
    // umask.
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes);
    int err = errno;
    // close can report a delayed write error; an earlier error takes precedence.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && hold.interrupted()) {
        ok = false;
        err = EINTR;
    }
    if (ok) {
        int rc = replace ? ::rename(tmp.c_str(), target.c_str())
                         : emu::rename_noreplace(tmp.c_str(), target.c_str());
        if (rc != 0) {
            ok = false;
            err = errno;
        }
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        error = err == EEXIST ? shown + ": exists; add --force to replace it" : reason(shown, err);
    }
    return ok;
}

}  // namespace

// old_ is raw storage, which spares the header <signal.h>; the saved mask must fit in it.
static_assert(sizeof(sigset_t) <= sizeof(unsigned long long[16]));

HoldInterrupts::HoldInterrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(old_));
}

// Restoring the saved mask, rather than unblocking, keeps signals blocked that were so before.
HoldInterrupts::~HoldInterrupts() { ::sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(old_), nullptr); }

bool HoldInterrupts::interrupted() const {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
}

std::string parent_directory(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // "/a/b/" has become "/a/b" here and yields "/a"; "/x" yields "/".
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

bool write_output_file(const std::string& path, const std::string& bytes, bool force, std::string& error,
                       const std::string& terminal_advice) {
    if (path == "-") {
        if (!terminal_advice.empty() && ::isatty(STDOUT_FILENO)) {
            error = "standard output is a terminal: " + terminal_advice;
            return false;
        }
        if (!write_all(STDOUT_FILENO, bytes)) {
            error = reason("standard output", errno);
            return false;
        }
        return true;
    }
    struct stat st;
    // stat follows links, so ENOENT means either no such name or a dangling link.
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = reason(path, errno);
            return false;
        }
        mode_t mask = ::umask(0);
        ::umask(mask);
        // A link to nothing is a name that exists: --force replaces the
        // link itself; nothing is ever created through it.
        struct stat link;
        bool dangling = ::lstat(path.c_str(), &link) == 0;
        if (dangling && !force) {
            error = path + ": exists; add --force to replace it";
            return false;
        }
        // fchmod ignores the umask, so it is applied here: 022 gives 0644.
        return write_and_rename(path, path, bytes, dangling, 0666 & ~mask, error);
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
        // The mask strips the file type from st_mode and leaves the permission bits.
        return write_and_rename(target, path, bytes, true, st.st_mode & 07777, error);
    }
    // A device or a pipe is written as it is, and never waited on.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // With O_NONBLOCK, a named pipe without a reader fails here with ENXIO.
    if (fd < 0) {
        error = reason(path, errno);
        return false;
    }
    if (!terminal_advice.empty() && ::isatty(fd)) {
        ::close(fd);
        error = path + " is a terminal: " + terminal_advice;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Blocking mode is restored first, since write_all would take EAGAIN from a full pipe as
    // failure.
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
