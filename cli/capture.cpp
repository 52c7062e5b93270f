#include "capture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>

#include "app/program.h"
#include "output_file.h"
#include "sources/profile/profile.h"
#include "sources/profile/profile_writer.h"
#include "version/version.h"

namespace cli {

namespace {

bool empty_directory(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    bool empty = true;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

// The folder the capture is written to until it takes its name, removed
// with everything in it unless kept. Removal calls nothing that allocates:
// it also runs when memory has run out.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        if (!kept_ && fd_ >= 0) {
            // The writer leaves only files in it; each pass reads the list afresh.
            alignas(8) char buf[4096];
            for (;;) {
                ssize_t n = ::getdents64(fd_, buf, sizeof buf);
                if (n <= 0) break;
                bool removed = false;
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                        removed |= ::unlinkat(fd_, e->d_name, 0) == 0;
                    at += e->d_reclen;
                }
                if (!removed) break;
                ::lseek(fd_, 0, SEEK_SET);
            }
        }
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::rmdir(path_.c_str());
    }
    void keep() { kept_ = true; }

private:
    const std::string& path_;
    int fd_;
    bool kept_ = false;
};

}  // namespace

bool capture_machine(emu::Machine& m, const std::string& out, const std::string& source, std::string& error) {
    // A link is refused like a file, before the capture: it could not be
    // replaced by the profile directory at the end.
    struct stat st;
    bool out_exists = ::lstat(out.c_str(), &st) == 0;
    if (out_exists && !(S_ISDIR(st.st_mode) && empty_directory(out))) {
        error = out + ": exists and is not an empty directory";
        return false;
    }
    if (!out_exists && errno != ENOENT) {
        error = out + ": " + std::strerror(errno);
        return false;
    }

    m.log_calls = true;
    m.log.clear();
    m.mem_reads = std::make_unique<std::vector<bool>>(emu::MEM_SIZE, false);
    emu::attach(&m);
    program_start();
    emu::attach(nullptr);
    m.log_calls = false;

    // Written beside OUT and renamed into place: a failure leaves nothing
    // that could load as a whole profile.
    std::string tmp = parent_directory(out) + "/.orvscan-capture-XXXXXX";
    HoldInterrupts hold;
    if (!::mkdtemp(tmp.data())) {
        error = out + ": " + std::strerror(errno);
        return false;
    }
    TemporaryFolder folder(tmp);
    char when[64];
    std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %Z", std::localtime(&now));
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    // The profile's `description` key stays on one line whatever the source's path holds.
    std::string description = profile::printable("Captured by orvscan " ORVSCAN_VERSION " " ORVSCAN_EDITION " from " +
                                                 source + " on " + host + ", " + when);
    try {
        profile::write_profile(m, tmp, description);
        ::chmod(tmp.c_str(), 0755);
        if (hold.interrupted()) throw std::runtime_error(out + ": interrupted");
        if (out_exists && ::rmdir(out.c_str()) != 0) throw std::runtime_error(out + ": " + std::strerror(errno));
        if (::rename(tmp.c_str(), out.c_str()) != 0) throw std::runtime_error(out + ": " + std::strerror(errno));
        folder.keep();
    } catch (const std::bad_alloc&) {
        throw;  // the folder goes on the way out
    } catch (const std::exception& e) {
        // The temporary folder is gone: the message names OUT instead.
        error = e.what();
        if (error.compare(0, tmp.size(), tmp) == 0) error = out + error.substr(tmp.size());
        return false;
    }
    return true;
}

}  // namespace cli
