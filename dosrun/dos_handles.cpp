/*
 * Answers DOS file, date and time services for an emulated program by carrying them out on host
 * files. call picks the service by AH, copies names and data through the machine's memory, and
 * reports in the registers, a failure being a DOS error code with carry set. It returns false,
 * with the registers untouched, for a request it does not handle. A DOS handle is an index into
 * files_, where opened files start at 5, while handles 0 to 2 are treated as the console. Names
 * pass reachable before they are used on the host, and the bytes of a write are cut to what
 * allowed grants.
 */
#include "dos_handles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "emu/dos_files.h"
#include "platform/dosfile.h"

namespace dosrun {

namespace {

// DOS error codes in AX with the carry flag set.
constexpr uint16_t ERR_INVALID_FUNCTION = 0x01;
constexpr uint16_t ERR_FILE_NOT_FOUND = 0x02;
constexpr uint16_t ERR_PATH_NOT_FOUND = 0x03;
constexpr uint16_t ERR_TOO_MANY_FILES = 0x04;
constexpr uint16_t ERR_ACCESS_DENIED = 0x05;
constexpr uint16_t ERR_INVALID_HANDLE = 0x06;
constexpr uint16_t ERR_INVALID_ACCESS = 0x0C;
constexpr uint16_t ERR_FILE_EXISTS = 0x50;

// Device information word of the console (character device, standard input
// and output, fast output, not at end of file).
constexpr uint16_t CONSOLE_INFO = 0x80D3;
// Parts of the information word that service 44h returns for an open file: the drive number, and a
// bit that stays set until the file is written.
constexpr uint16_t DRIVE_C = 0x0002;
constexpr uint16_t NOT_WRITTEN = 0x0040;

// Real-mode address arithmetic: 1234h:0010h is 12350h. The sum is not wrapped at 1 MB here.
uint32_t linear(uint16_t seg, uint16_t off) { return (uint32_t)seg * 16 + off; }

// The ASCIIZ name at seg:off, at most 128 bytes as DOS takes a path.
std::string asciiz(emu::Machine& m, uint16_t seg, uint16_t off) {
    std::string s;
    for (uint16_t i = 0; i < 128; i++) {
        // The offset wraps within its 64 KB segment, hence the cast before the address is formed.
        uint8_t c = m.at(linear(seg, (uint16_t)(off + i)));
        if (!c) break;
        s += (char)c;
    }
    return s;
}

void fail(Regs& r, uint16_t code) {
    set_x(r.eax, code);
    r.cflag = 1;
}

void ok(Regs& r) { r.cflag = 0; }

// A file's modification time as DOS keeps it: the time word (hours, minutes,
// two-second steps) and the date word (years since 1980, month, day), local.
void dos_time(int64_t ns, uint16_t& time, uint16_t& date) {
    time_t t = (time_t)(ns / 1000000000LL);
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        time = 0;
        date = (1 << 5) | 1;  // 1 January 1980, the earliest date DOS has
        return;
    }
    // Example: 13:45:30 packs as 13, 45 and 15 into 6DAFh; an odd second is rounded down.
    time = (uint16_t)(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    // tm_year counts from 1900 and tm_mon from 0, so 80 is taken off the one and 1 added to the
    // other.
    date = (uint16_t)((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// What DOS says when a name cannot be opened or created: a missing file in
// an existing directory is "file not found", anything missing on the way
// "path not found".
uint16_t open_error(const std::string& name, int err) {
    switch (err) {
        case ENOENT: {
            // ENOENT does not tell which part of the name is missing, so the directory part is
            // looked up. For C:\A\B.TXT that is C:\A. A name with no backslash, or one directly
            // under the root, has no directory that could be missing.
            size_t cut = name.find_last_of('\\');
            if (cut == std::string::npos) return ERR_FILE_NOT_FOUND;
            std::string dir = name.substr(0, cut);
            if (dir.empty() || (dir.size() == 2 && dir[1] == ':')) return ERR_FILE_NOT_FOUND;
            DosFileStatus st;
            return dos_stat(dir.c_str(), &st) == DOS_STAT_OK && st.kind == DOS_FILE_DIRECTORY ? ERR_FILE_NOT_FOUND
                                                                                              : ERR_PATH_NOT_FOUND;
        }
        case ENOTDIR:
        case ENXIO: return ERR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return ERR_TOO_MANY_FILES;
        default: return ERR_ACCESS_DENIED;
    }
}

}  // namespace

bool DosHandles::reachable(const std::string& name) const {
    if (limits_.whole_file_system) return true;
    size_t at = name.size() >= 2 && name[1] == ':' ? 2 : 0;
    if (at < name.size() && name[at] == '\\') return false;  // the root of the Linux file system
    // Compares whole components, so A..B passes. After the last one start becomes size() + 1 and
    // ends the loop; start equal to size() is the empty piece after a trailing backslash.
    for (size_t start = at; start <= name.size();) {
        size_t end = name.find('\\', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Grants up to want bytes at pos and charges them to the console's or the files' running total
// before the write is made. Both that total and the end position must stay within write_limit.
// With a limit of 1000, 900 bytes written and pos 950, a request for 200 has room 100, then 50, so
// 50 are granted and limit_reached_ is set.
size_t DosHandles::allowed(uint64_t pos, size_t want, bool console) {
    uint64_t& total = console ? shown_ : written_;
    // Compared before subtracting, because the unsigned difference would wrap to a huge room.
    uint64_t room = limits_.write_limit > total ? limits_.write_limit - total : 0;
    room = pos < limits_.write_limit ? std::min(room, limits_.write_limit - pos) : 0;
    size_t n = (size_t)std::min<uint64_t>(want, room);
    if (n < want) limit_reached_ = true;
    total += n;
    return n;
}

// The table owns its streams: whatever the program left open is closed here.
DosHandles::~DosHandles() {
    for (Open& o : files_) {
        if (o.f) std::fclose(o.f);
    }
}

bool DosHandles::call(Regs& r) {
    uint8_t ah = reg_hi(r.eax);
    uint16_t bx = reg_x(r.ebx), cx = reg_x(r.ecx), dx = reg_x(r.edx);
    bool console = bx <= 2;
    // Null for a handle out of range or not open. BX is looked up for every service, but only
    // those that take a handle use the result.
    Open* file = bx < DOS_HANDLES && files_[bx].f ? &files_[bx] : nullptr;
    // Reads, writes and seeks go to the descriptor, past the stream's buffer. Using file->f for
    // data as well would let the two positions drift apart.
    int fd = file ? ::fileno(file->f) : -1;
    switch (ah) {
        case 0x3C:    // create or truncate
        case 0x5B:    // create a new file: refused when the name exists
        case 0x3D: {  // open
            std::string name = asciiz(m_, r.ds, reg_x(r.edx));
            if (!reachable(name)) {
                fail(r, ERR_PATH_NOT_FOUND);
                return true;
            }
            // The x makes the open fail with EEXIST when the name is taken, which is reported
            // below as its own DOS error.
            const char* mode = ah == 0x5B ? "w+bx" : "w+b";
            if (ah == 0x3D) {
                // Only the low three bits choose the access; the bits above them are ignored.
                uint8_t access = reg_lo(r.eax) & 0x07;
                if (access > 2) {
                    fail(r, ERR_INVALID_ACCESS);
                    return true;
                }
                // Write-only access also uses r+b: it needs an existing file and keeps its
                // contents, where a w mode would empty it.
                mode = access == 0 ? "rb" : "r+b";
            }
            int h = 5;  // 0-4 are the standard devices
            while (h < DOS_HANDLES && files_[h].f) h++;
            // Checked before the host open, so a full table cannot leave a file created or emptied
            // without a handle for it.
            if (h == DOS_HANDLES) {
                fail(r, ERR_TOO_MANY_FILES);
                return true;
            }
            // Cleared so that a value left by an earlier call is not taken for the cause of this
            // failure.
            errno = 0;
            FILE* f = dos_fopen(name.c_str(), mode);
            if (!f) {
                fail(r, ah == 0x5B && errno == EEXIST ? ERR_FILE_EXISTS : open_error(name, errno));
                return true;
            }
            files_[h] = Open{f, false};
            set_x(r.eax, (uint16_t)h);
            ok(r);
            return true;
        }
        case 0x3E:  // close
            if (console) {
                ok(r);  // DOS closes a standard handle without complaint
                return true;
            }
            if (!file) {
                fail(r, ERR_INVALID_HANDLE);
                return true;
            }
            // The host stream is closed first, then the entry emptied, which makes the handle free
            // for the next open.
            std::fclose(file->f);
            *file = Open{};
            ok(r);
            return true;
        case 0x3F: {  // read
            if (console) return false;  // no console input by handle here: keys come through AH=08h
            if (!file) {
                fail(r, ERR_INVALID_HANDLE);
                return true;
            }
            std::vector<uint8_t> buf(cx);
            // Reads into a host buffer, because the program's buffer may wrap at the end of its
            // segment and is filled byte by byte. At the end of the file this gives AX = 0 with
            // carry clear, not an error.
            ssize_t n = cx ? ::read(fd, buf.data(), cx) : 0;
            if (n < 0) {
                fail(r, ERR_ACCESS_DENIED);
                return true;
            }
            for (ssize_t i = 0; i < n; i++) m_.at(linear(r.ds, (uint16_t)(dx + i))) = buf[(size_t)i];
            set_x(r.eax, (uint16_t)n);
            ok(r);
            return true;
        }
        case 0x40: {  // write; zero bytes cut or extend the file at the position
            std::vector<uint8_t> buf(cx);
            for (uint16_t i = 0; i < cx; i++) buf[i] = m_.at(linear(r.ds, (uint16_t)(dx + i)));
            if (bx == 1 || bx == 2) {
                FILE* out = bx == 1 ? stdout : stderr;
                // The console has no position, so 0 is passed and only the running total limits
                // it. The flush makes each write appear at once.
                size_t n = std::fwrite(buf.data(), 1, allowed(0, cx, true), out);
                std::fflush(out);
                set_x(r.eax, (uint16_t)n);
                ok(r);
                return true;
            }
            // Only handle 0, standard input, gets here.
            if (console) return false;
            if (!file) {
                fail(r, ERR_INVALID_HANDLE);
                return true;
            }
            // Set by a zero-byte call too, since that can change the file's length. Service 44h
            // reads it.
            file->written = true;
            off_t pos = ::lseek(fd, 0, SEEK_CUR);
            if (cx == 0) {
                // The new length is the current position, which may equal the write limit but not
                // pass it.
                if (pos < 0 || (uint64_t)pos > limits_.write_limit || ::ftruncate(fd, pos) != 0) {
                    fail(r, ERR_ACCESS_DENIED);
                    return true;
                }
                set_x(r.eax, 0);
                ok(r);
                return true;
            }
            size_t room = pos < 0 ? 0 : allowed((uint64_t)pos, cx);
            // With no room left the host is not called, and the program sees AX = 0 with carry
            // clear.
            ssize_t n = room ? ::write(fd, buf.data(), room) : 0;
            if (n < 0) {
                fail(r, ERR_ACCESS_DENIED);
                return true;
            }
            set_x(r.eax, (uint16_t)n);  // fewer than asked: the disk is full
            ok(r);
            return true;
        }
        case 0x42: {  // seek: AL = origin, CX:DX = signed distance; DX:AX = new position
            uint8_t origin = reg_lo(r.eax);
            // The console accepts a seek and reports position 0.
            if (console) {
                set_x(r.eax, 0);
                set_x(r.edx, 0);
                ok(r);
                return true;
            }
            if (!file) {
                fail(r, ERR_INVALID_HANDLE);
                return true;
            }
            if (origin > 2) {
                fail(r, ERR_INVALID_FUNCTION);
                return true;
            }
            // CX is the high word, and the cast restores the sign: CX = FFFFh with DX = FFF0h is
            // -16.
            int32_t dist = (int32_t)((uint32_t)cx << 16 | dx);
            off_t pos = ::lseek(fd, dist, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
            if (pos < 0) {
                fail(r, ERR_INVALID_FUNCTION);
                return true;
            }
            // The position is split into two words: 12345h returns AX = 2345h and DX = 1.
            set_x(r.eax, (uint16_t)(pos & 0xFFFF));
            set_x(r.edx, (uint16_t)((uint32_t)pos >> 16));
            ok(r);
            return true;
        }
        case 0x43: {  // AL=00h: file attributes
            if (reg_lo(r.eax) != 0x00) return false;
            std::string name = asciiz(m_, r.ds, reg_x(r.edx));
            if (!reachable(name)) {
                fail(r, ERR_PATH_NOT_FOUND);
                return true;
            }
            DosFileStatus st;
            int rc = dos_stat(name.c_str(), &st);
            if (rc != DOS_STAT_OK || st.kind == DOS_FILE_OTHER) {
                // A missing name goes through open_error to tell a missing file from a missing
                // directory.
                fail(r, rc == DOS_STAT_MISSING ? open_error(name, ENOENT) : ERR_ACCESS_DENIED);
                return true;
            }
            // 10h is the directory attribute, 20h the archive attribute that every ordinary file
            // is given here.
            set_x(r.ecx, st.kind == DOS_FILE_DIRECTORY ? 0x10 : 0x20);
            set_x(r.eax, reg_x(r.ecx));
            ok(r);
            return true;
        }
        case 0x44: {  // AL=00h: device information
            if (reg_lo(r.eax) != 0x00) return false;
            if (console) {
                set_x(r.edx, CONSOLE_INFO);
            } else if (file) {
                // The bit has the opposite sense of the flag: it is set while nothing has been
                // written.
                set_x(r.edx, (uint16_t)(DRIVE_C | (file->written ? 0 : NOT_WRITTEN)));
            } else {
                fail(r, ERR_INVALID_HANDLE);
                return true;
            }
            set_x(r.eax, reg_x(r.edx));
            ok(r);
            return true;
        }
        case 0x2A:    // the date: CX year, DH month, DL day, AL day of the week
        case 0x2C: {  // the time: CH hour, CL minute, DH second, DL hundredths
            // The clock of the file system the files are stamped by, local time.
            int64_t ns = emu::file_clock_ns();
            time_t t = (time_t)(ns / 1000000000LL);
            struct tm tm;
            if (!localtime_r(&t, &tm)) return false;
            if (ah == 0x2A) {
                set_x(r.ecx, (uint16_t)(tm.tm_year + 1900));
                set_x(r.edx, (uint16_t)((tm.tm_mon + 1) << 8 | tm.tm_mday));
                set_lo(r.eax, (uint8_t)tm.tm_wday);
            } else {
                set_x(r.ecx, (uint16_t)(tm.tm_hour << 8 | tm.tm_min));
                // The remainder is the fraction of a second in nanoseconds, and dividing by 10
                // million leaves hundredths: 250,000,000 becomes 25.
                set_x(r.edx, (uint16_t)(tm.tm_sec << 8 | (int)(ns % 1000000000LL / 10000000LL)));
            }
            // There is no failure to report to the program, so carry is left as it was.
            return true;
        }
        case 0x41: {  // delete the file DS:DX
            std::string name = asciiz(m_, r.ds, dx);
            if (!reachable(name)) {
                fail(r, ERR_PATH_NOT_FOUND);
                return true;
            }
            errno = 0;
            if (dos_remove(name.c_str()) != 0) {
                fail(r, errno == ENOENT ? open_error(name, ENOENT) : ERR_ACCESS_DENIED);
                return true;
            }
            ok(r);
            return true;
        }
        case 0x56: {  // rename DS:DX to ES:DI
            std::string from = asciiz(m_, r.ds, dx), to = asciiz(m_, r.es, reg_x(r.edi));
            // Both names must pass, or a rename could move a file to or from a place that an open
            // would refuse.
            if (!reachable(from) || !reachable(to)) {
                fail(r, ERR_PATH_NOT_FOUND);
                return true;
            }
            errno = 0;
            if (dos_rename(from.c_str(), to.c_str()) != 0) {
                fail(r, errno == ENOENT ? open_error(from, ENOENT) : ERR_ACCESS_DENIED);
                return true;
            }
            ok(r);
            return true;
        }
        case 0x1A:  // set the disk transfer area to DS:DX
            // Find first writes its entry at dta_. Carry and AX are left alone.
            set_dta(r.ds, dx);
            return true;
        case 0x4E: {  // find first: CX = attributes searched for, DS:DX = name
            std::string name = asciiz(m_, r.ds, dx);
            // Only exact names are looked up; a pattern is left unhandled.
            if (name.find_first_of("?*") != std::string::npos) return false;
            if (!reachable(name)) {
                fail(r, ERR_PATH_NOT_FOUND);
                return true;
            }
            emu::HostFileStatus stamped{};
            int rc = emu::stat_stamped(name.c_str(), &stamped);
            const DosFileStatus& st = stamped.dos;
            bool dir = rc == DOS_STAT_OK && st.kind == DOS_FILE_DIRECTORY;
            // A directory counts as found only if the caller asked for directories with bit 10h.
            // Otherwise it is reported as a missing file, as its parent does exist.
            if (rc != DOS_STAT_OK || (dir && !(cx & 0x10))) {
                fail(r, rc == DOS_STAT_FAILED ? ERR_ACCESS_DENIED : open_error(name, ENOENT));
                return true;
            }
            // The found entry: attribute, time, date, size and its name.
            uint8_t attr = dir ? 0x10 : st.kind == DOS_FILE_OTHER ? 0x40 : 0x20;
            uint16_t time = 0, date = 0;
            dos_time(stamped.mtime_ns, time, date);
            // The entry has 32 bits for the size, so a larger file shows as FFFFFFFFh.
            uint32_t size = st.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)st.size;
            // DOS keeps its own search state in these 15h bytes. No find next is answered here, so
            // they are only zeroed.
            for (uint32_t i = 0; i < 0x15; i++) m_.at(dta_ + i) = 0;
            m_.at(dta_ + 0x15) = attr;
            // Words are stored low byte first, one byte at a time, whatever the host's byte order.
            m_.at(dta_ + 0x16) = (uint8_t)time;
            m_.at(dta_ + 0x17) = (uint8_t)(time >> 8);
            m_.at(dta_ + 0x18) = (uint8_t)date;
            m_.at(dta_ + 0x19) = (uint8_t)(date >> 8);
            for (int i = 0; i < 4; i++) m_.at(dta_ + 0x1A + (uint32_t)i) = (uint8_t)(size >> (8 * i));
            // The entry holds the bare name, so the drive and directories are cut off:
            // C:DATA\A.TXT becomes A.TXT.
            size_t cut = name.find_last_of("\\:");
            std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
            // 13 bytes take an 8.3 name and its NUL, with zeros after a shorter one. Only a to z
            // are raised to capitals; other bytes stay as they are.
            for (uint32_t i = 0; i < 13; i++) {
                char c = i < base.size() ? base[i] : 0;
                m_.at(dta_ + 0x1E + i) = (uint8_t)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
            ok(r);
            return true;
        }
        case 0x57: {  // AL=00h: the date and time of an open file
            if (reg_lo(r.eax) != 0x00) return false;
            emu::HostFileStatus st{};
            // A closed or unknown handle and a failed status query give the same error.
            if (!file || emu::fstat_stamped(file->f, &st) != DOS_STAT_OK) {
                fail(r, ERR_INVALID_HANDLE);
                return true;
            }
            uint16_t time = 0, date = 0;
            dos_time(st.mtime_ns, time, date);
            set_x(r.ecx, time);
            set_x(r.edx, date);
            ok(r);
            return true;
        }
        default: return false;
    }
}

}  // namespace dosrun
