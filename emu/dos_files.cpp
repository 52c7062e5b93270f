// The file services of the emulated DOS on the Linux file system.
//
// Names: a DOS path is cut at backslashes; "\" at the start is the root "/",
// anything else starts in the current directory. Drive C: (or no drive) is
// the Linux file system; any other drive is a drive that is not ready. DOS
// never told letter case apart, so each component is looked up as written
// first and, when no entry of that spelling exists, as an entry that differs
// only in the case of a-z (of several, the one that sorts first byte-wise).
// A name that exists in no spelling is used as written, so a new file gets
// the case the user typed.
//
// Streams: text mode is DOS's: a line feed written becomes CR LF, and CR LF
// read becomes a line feed. Opening for reading (or updating) takes only a
// regular file, and the open never waits: a FIFO or device swapped in under
// the name is refused, not waited on.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <dirent.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "emu/db_index.h"
#include "emu/dos_files.h"
#include "emu/dos_text.h"
#include "platform/dosfile.h"
#include "platform/pcdata.h"

namespace {

int64_t ns_of(const struct timespec& t) { return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec; }

void fill_status(const struct stat& st, emu::HostFileStatus* out) {
    out->dos.kind = S_ISREG(st.st_mode) ? DOS_FILE_REGULAR : S_ISDIR(st.st_mode) ? DOS_FILE_DIRECTORY : DOS_FILE_OTHER;
    out->dos.size = (uint64_t)st.st_size;
    out->device = (uint64_t)st.st_dev;
    out->inode = (uint64_t)st.st_ino;
    out->mtime_ns = ns_of(st.st_mtim);
    out->ctime_ns = ns_of(st.st_ctim);
}


bool same_ignoring_case(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] && i < b.size(); i++) {
        if (dos_upper(a[i]) != dos_upper(b[i])) return false;
    }
    return a[i] == 0 && i == b.size();
}

// Directory scans for another spelling are remembered while the directory
// is unchanged (an entry added, removed or renamed changes its times), so a
// page of lookups of a missing name costs stats, not scans. Times as young
// as the file system clock's tick are not trusted.
// A large directory that keeps changing is scanned at most once a second
// per name: otherwise every lookup of a page would read it whole again.
struct SpellingMemo {
    uint64_t dev = 0, ino = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    std::string found;
    bool trusted = false;     // the times were old enough to judge a change by
    int64_t scanned_ns = 0;
    size_t entries = 0;
};
constexpr int64_t YOUNG_NS = 100LL * 1000 * 1000;
constexpr int64_t RESCAN_NS = 1000LL * 1000 * 1000;
constexpr size_t LARGE_DIRECTORY = 4096;

std::string other_spelling(const std::string& dir, const std::string& name) {
    static std::unordered_map<std::string, SpellingMemo> memo;
    struct stat dst;
    if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return std::string();
    std::string key = dir + '\0' + name;
    auto it = memo.find(key);
    int64_t scanned_at = emu::file_clock_ns();
    if (it != memo.end() && it->second.dev == (uint64_t)dst.st_dev && it->second.ino == (uint64_t)dst.st_ino) {
        const SpellingMemo& k = it->second;
        if (k.trusted && k.mtime_ns == ns_of(dst.st_mtim) && k.ctime_ns == ns_of(dst.st_ctim)) return k.found;
        if (k.entries > LARGE_DIRECTORY && scanned_at - k.scanned_ns < RESCAN_NS) return k.found;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::string();
    std::string best;
    size_t entries = 0;
    while (struct dirent* e = ::readdir(d)) {
        entries++;
        if (!same_ignoring_case(e->d_name, name)) continue;
        if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
    ::closedir(d);
    bool trusted = ns_of(dst.st_mtim) <= scanned_at - YOUNG_NS && ns_of(dst.st_ctim) <= scanned_at - YOUNG_NS;
    if (trusted || entries > LARGE_DIRECTORY) {
        if (memo.size() > 256) memo.clear();
        memo[key] = SpellingMemo{(uint64_t)dst.st_dev, (uint64_t)dst.st_ino, ns_of(dst.st_mtim), ns_of(dst.st_ctim),
                                 best, trusted, scanned_at, entries};
    } else {
        memo.erase(key);
    }
    return best;
}

// A DOS path read by the rules above: false when its drive is not C: or one
// of its names is empty or holds a slash (a separator to Linux); otherwise
// `rooted` tells whether it starts at the root, and `names` is where its
// first name starts, the names separated by backslashes.
bool read_dos_path(const char* dos, bool& rooted, const char*& names) {
    if (!dos || !dos[0]) return false;
    const char* p = dos;
    if (p[1] == ':') {
        if (dos_upper(p[0]) != 'C') return false;
        p += 2;
    }
    rooted = *p == '\\';
    if (rooted) p++;
    names = p;
    for (bool empty = true;; p++) {
        if (*p == '\\' || *p == 0) {
            if (empty) return false;
            if (*p == 0) return true;
            empty = true;
        } else if (*p == '/') {
            return false;
        } else {
            empty = false;
        }
    }
}

// The Linux path a DOS path stands for; false when its drive is not ready or
// a component cannot name a Linux directory entry.
bool host_path(const char* dos, std::string& out) {
    bool rooted;
    const char* p;
    if (!read_dos_path(dos, rooted, p)) return false;
    std::string path = rooted ? "/" : ".";
    while (*p) {
        const char* end = std::strchr(p, '\\');
        if (!end) end = p + std::strlen(p);
        const std::string part(p, end);
        p = *end ? end + 1 : end;
        std::string dir = path;
        std::string exact = (dir == "/" ? dir : dir + "/") + part;
        struct stat st;
        if (part == "." || part == ".." || ::lstat(exact.c_str(), &st) == 0) {
            path = exact;
            continue;
        }
        std::string other = other_spelling(dir, part);
        path = (dir == "/" ? dir : dir + "/") + (other.empty() ? part : other);
    }
    if (path.rfind("./", 0) == 0) path.erase(0, 2);
    out = path;
    return true;
}

// ---- text-mode streams ------------------------------------------------------

struct TextStream {
    int fd;
    char raw[8192];        // bytes read from the file, not yet handed out
    size_t pos = 0, len = 0;
};

std::mutex g_streams_lock;
std::unordered_map<FILE*, int>& stream_fds() {
    static std::unordered_map<FILE*, int> fds;
    return fds;
}

ssize_t text_write(void* cookie, const char* buf, size_t size) {
    TextStream* t = (TextStream*)cookie;
    char out[8192];
    size_t done = 0;
    while (done < size) {
        size_t used = 0;
        size_t n = emu::dos_text_line_ends(buf + done, size - done, out, sizeof out, &used);
        size_t off = 0;
        while (off < n) {
            ssize_t w = ::write(t->fd, out + off, n - off);
            if (w < 0 && errno == EINTR) continue;
            // A short count tells the stream that the write failed.
            if (w <= 0) return (ssize_t)done;
            off += (size_t)w;
        }
        done += used;
    }
    return (ssize_t)size;
}

// Reads one more chunk into the stream's buffer after its first `keep`
// bytes; the byte count, 0 at the end of the file, -1 on an error.
ssize_t refill(TextStream* t, size_t keep) {
    for (;;) {
        ssize_t r = ::read(t->fd, t->raw + keep, sizeof t->raw - keep);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

ssize_t text_read(void* cookie, char* buf, size_t size) {
    TextStream* t = (TextStream*)cookie;
    size_t n = 0;
    while (n < size) {
        if (t->pos == t->len) {
            if (n > 0) break;
            ssize_t r = refill(t, 0);
            if (r < 0) return -1;
            if (r == 0) break;
            t->pos = 0;
            t->len = (size_t)r;
        }
        char c = t->raw[t->pos];
        if (c == '\r') {
            if (t->pos + 1 == t->len) {
                // The CR is the last byte read: the next one decides.
                t->raw[0] = '\r';
                t->pos = 0;
                t->len = 1;
                ssize_t r = refill(t, 1);
                if (r < 0) return n > 0 ? (ssize_t)n : -1;
                t->len += (size_t)r;
            }
            if (t->pos + 1 < t->len && t->raw[t->pos + 1] == '\n') {
                t->pos++;  // CR LF reads as LF
                continue;
            }
        }
        buf[n++] = c;
        t->pos++;
    }
    return (ssize_t)n;
}

int text_close(void* cookie) {
    TextStream* t = (TextStream*)cookie;
    {
        std::lock_guard<std::mutex> g(g_streams_lock);
        for (auto it = stream_fds().begin(); it != stream_fds().end();) {
            if (it->second == t->fd)
                it = stream_fds().erase(it);
            else
                ++it;
        }
    }
    int rc = ::close(t->fd);
    delete t;
    return rc;
}

void remember(FILE* f, int fd) {
    std::lock_guard<std::mutex> g(g_streams_lock);
    stream_fds()[f] = fd;
}

struct Mode {
    bool read = false, write = false, update = false, binary = false, append = false, exclusive = false;
};

bool parse_mode(const char* mode, Mode& m) {
    if (!mode) return false;
    switch (mode[0]) {
        case 'r': m.read = true; break;
        case 'w': m.write = true; break;
        case 'a': m.append = true; break;
        default: return false;
    }
    for (const char* p = mode + 1; *p; p++) {
        if (*p == '+') m.update = true;
        else if (*p == 'b') m.binary = true;
        else if (*p == 't') m.binary = false;
        else if (*p == 'x' && m.write) m.exclusive = true;
        else return false;
    }
    return true;
}

}  // namespace

int64_t emu::host_clock_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return ns_of(t);
}

namespace {

// The Linux path of a DOS path in the spelling as written; false when the
// path needs the general rules (another drive, an empty or slashed
// component) or does not fit.
bool exact_host_path(const char* dos, char* out, size_t size) {
    bool rooted;
    const char* p;
    if (!read_dos_path(dos, rooted, p)) return false;
    size_t n = 0;
    if (rooted) out[n++] = '/';
    for (; *p; p++) {
        if (n + 2 > size) return false;
        out[n++] = *p == '\\' ? '/' : *p;
    }
    out[n] = 0;
    return true;
}

}  // namespace

int emu::host_stat(const char* path, HostFileStatus* st) try {
    if (!st) return DOS_STAT_FAILED;
    struct stat s;
    // When the name exists as written, every component is its exact
    // spelling, which the rules take first: one query answers it.
    char exact[4352];
    if (exact_host_path(path, exact, sizeof exact) && ::stat(exact, &s) == 0) {
        fill_status(s, st);
        return DOS_STAT_OK;
    }
    std::string host;
    if (!host_path(path, host)) return DOS_STAT_MISSING;
    if (::stat(host.c_str(), &s) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return DOS_STAT_FAILED;
        // A link to nothing still holds its name: no file may be made through it.
        if (::lstat(host.c_str(), &s) != 0) return DOS_STAT_MISSING;
    }
    fill_status(s, st);
    return DOS_STAT_OK;
} catch (...) {
    // The program knows no exceptions: running out of memory here is a failed query.
    return DOS_STAT_FAILED;
}

FILE* emu::host_fopen(const char* path, const char* mode) try {
    Mode m;
    std::string host;
    if (!parse_mode(mode, m)) {
        errno = EINVAL;
        return nullptr;
    }
    if (!host_path(path, host)) {
        errno = ENXIO;
        return nullptr;
    }
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (m.read) flags |= m.update ? O_RDWR : O_RDONLY;
    if (m.write) flags |= (m.update ? O_RDWR : O_WRONLY) | O_CREAT | (m.exclusive ? O_EXCL : O_TRUNC);
    if (m.append) flags |= (m.update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    // DOS knows no links: a name that is one on the disk is never written through.
    if (m.write || m.append) flags |= O_NOFOLLOW;
    int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = nullptr;
    if (m.binary || m.update) {
        // Updating streams are binary here: the program opens only binary ones.
        const char* fm = m.read ? (m.update ? "r+b" : "rb") : m.write ? (m.update ? "w+b" : "wb") : (m.update ? "a+b" : "ab");
        f = ::fdopen(fd, fm);
    } else {
        cookie_io_functions_t io = {text_read, text_write, nullptr, text_close};
        TextStream* t = new (std::nothrow) TextStream;
        if (t) {
            t->fd = fd;
            f = ::fopencookie(t, m.read ? "r" : m.write ? "w" : "a", io);
            if (!f) delete t;
        }
        if (f) {
            try {
                remember(f, fd);  // a cookie stream has no descriptor of its own
            } catch (...) {
                std::fclose(f);  // closes fd too
                errno = ENOMEM;
                return nullptr;
            }
        }
    }
    if (!f) ::close(fd);
    return f;
} catch (...) {
    errno = ENOMEM;
    return nullptr;
}

int emu::host_remove(const char* path) try {
    std::string host;
    if (!host_path(path, host)) return -1;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    // DOS refuses to delete a read-only file.
    if (S_ISREG(st.st_mode) && ::access(host.c_str(), W_OK) != 0) return -1;
    return ::unlink(host.c_str()) == 0 ? 0 : -1;
} catch (...) {
    return -1;
}

namespace {
bool g_no_rename_noreplace = false;
}  // namespace

void emu::set_rename_noreplace_refused(bool refused) { g_no_rename_noreplace = refused; }

int emu::rename_noreplace(const char* from, const char* to) {
    if (!g_no_rename_noreplace) {
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    }
    // A file system without the flag (ntfs-3g, for one): a second name,
    // which link() refuses to put over an existing one, then the first goes.
    if (::link(from, to) == 0) {
        if (::unlink(from) == 0) return 0;
        int e = errno;
        ::unlink(to);
        errno = e;
        return -1;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return -1;
    // Without links either (FAT): a plain rename onto a name found free just
    // before; only a file made in that instant could be replaced.
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return ::rename(from, to);
}

int emu::host_rename(const char* from, const char* to) try {
    std::string a, b;
    if (!host_path(from, a) || !host_path(to, b)) {
        errno = ENOENT;
        return -1;
    }
    return rename_noreplace(a.c_str(), b.c_str()) == 0 ? 0 : -1;
} catch (...) {
    errno = ENOMEM;
    return -1;
}

int emu::host_fstat(FILE* f, HostFileStatus* st) try {
    int fd = f ? ::fileno(f) : -1;
    if (fd < 0 && f) {
        std::lock_guard<std::mutex> g(g_streams_lock);
        auto it = stream_fds().find(f);
        if (it != stream_fds().end()) fd = it->second;
    }
    struct stat s;
    if (!st || fd < 0 || ::fstat(fd, &s) != 0) return DOS_STAT_FAILED;
    fill_status(s, st);
    return DOS_STAT_OK;
} catch (...) {
    return DOS_STAT_FAILED;
}

// ---- the database directory and the seam -----------------------------------

namespace {

std::string g_database_dir;  // DOS path prefix ending in a backslash, or ""
std::string g_system_database_dir;  // the same for the system's folder, or ""
const emu::DosFileFake* g_fake = nullptr;

// As DOS's APPEND did for a folder: a database opened by its bare name is
// looked for in the chosen folder. Every other name stays as it is.
const char* const DATABASE_NAMES[] = {"BIOS.DAT", "CPU.DAT", "PCI.DAT", "PNP.DAT", "MCA.DAT"};

const char* appended(const char* path, std::string& buf) {
    if (!path || (g_database_dir.empty() && g_system_database_dir.empty())) return path;
    for (const char* name : DATABASE_NAMES) {
        if (strcasecmp(path, name) != 0) continue;
        if (!g_database_dir.empty()) {
            buf = g_database_dir + name;
            return buf.c_str();
        }
        // The current directory keeps priority over the system's folder:
        // only a name missing here is looked for there.
        emu::HostFileStatus st{};
        if ((g_fake ? g_fake->stat(path, &st) : emu::host_stat(path, &st)) != DOS_STAT_MISSING) return path;
        buf = g_system_database_dir + name;
        return buf.c_str();
    }
    return path;
}

// The DOS form of an existing Linux directory: "\" is the Linux root, each
// folder a component, ending in a backslash.
bool dos_folder(const std::string& dir, std::string& dos, std::string& error) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        error = errno == ENOENT || errno == ENOTDIR ? "no such directory" : std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "not a directory";
        return false;
    }
    char* real = ::realpath(dir.c_str(), nullptr);
    if (!real) {
        error = std::strerror(errno);
        return false;
    }
    std::string linux_path = real;
    std::free(real);
    if (linux_path.find('\\') != std::string::npos) {
        error = "a folder name with a backslash cannot be used";
        return false;
    }
    dos = linux_path;
    for (char& c : dos) {
        if (c == '/') c = '\\';
    }
    if (dos.back() != '\\') dos += '\\';
    return true;
}

}  // namespace

int emu::stat_stamped(const char* path, HostFileStatus* st) try {
    std::string buf;
    path = appended(path, buf);
    return g_fake ? g_fake->stat(path, st) : emu::host_stat(path, st);
} catch (...) {
    return DOS_STAT_FAILED;
}

int emu::fstat_stamped(FILE* f, HostFileStatus* st) { return g_fake ? g_fake->fstat(f, st) : emu::host_fstat(f, st); }

int64_t emu::file_clock_ns(void) { return g_fake ? g_fake->clock_ns() : emu::host_clock_ns(); }

int dos_stat(const char* path, DosFileStatus* st) {
    if (!st) return DOS_STAT_FAILED;
    emu::HostFileStatus h{};
    const int r = emu::stat_stamped(path, &h);
    if (r == DOS_STAT_OK) *st = h.dos;
    return r;
}

FILE* dos_fopen(const char* path, const char* mode) try {
    std::string buf;
    path = appended(path, buf);
    return g_fake ? g_fake->open(path, mode) : emu::host_fopen(path, mode);
} catch (...) {
    errno = ENOMEM;
    return nullptr;
}

int dos_fstat(FILE* f, DosFileStatus* st) {
    if (!st) return DOS_STAT_FAILED;
    emu::HostFileStatus h{};
    const int r = emu::fstat_stamped(f, &h);
    if (r == DOS_STAT_OK) *st = h.dos;
    return r;
}

int dos_remove(const char* path) { return g_fake && g_fake->remove ? g_fake->remove(path) : emu::host_remove(path); }

int dos_rename(const char* from, const char* to) {
    return g_fake && g_fake->rename ? g_fake->rename(from, to) : emu::host_rename(from, to);
}

// The signals that end a run from a terminal or a session wait while a
// report is put in place, and are taken when the hold ends.
namespace {
sigset_t g_unheld;
bool g_holding = false;
sigset_t end_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}
}  // namespace

void dos_hold_end(int hold) {
    sigset_t set = end_signals();
    if (hold && !g_holding) {
        g_holding = ::sigprocmask(SIG_BLOCK, &set, &g_unheld) == 0;
    } else if (!hold && g_holding) {
        g_holding = false;
        ::sigprocmask(SIG_SETMASK, &g_unheld, nullptr);
    }
}

int dos_end_waiting(void) {
    sigset_t pending;
    if (!g_holding || ::sigpending(&pending) != 0) return 0;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
}

namespace emu {

void set_dos_file_fake(const DosFileFake* fake) {
    g_fake = fake;
    forget_db_index();
}

bool set_database_dir(const std::string& dir, std::string& error) {
    if (dir.empty()) {
        g_database_dir.clear();
        return true;
    }
    std::string dos;
    if (!dos_folder(dir, dos, error)) return false;
    g_database_dir = dos;
    return true;
}

void set_system_database_dir(const std::string& dir) {
    std::string dos, ignored;
    if (dir.empty() || !dos_folder(dir, dos, ignored)) dos.clear();
    g_system_database_dir = dos;
    forget_db_index();
}

}  // namespace emu
