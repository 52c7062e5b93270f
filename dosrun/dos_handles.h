// The file handle functions of INT 21h for a DOS program run on the emulated
// PC. Files are opened through the emulated DOS file layer (the same DOS name
// rules as in the Linux build); handles 0 to 2 are the console, whose output
// goes to this process's standard output and error as the program's bytes.
#pragma once
#include <cstdint>
#include <cstdio>

#include "emu/machine.h"
#include "platform/regs.h"

namespace dosrun {

constexpr int DOS_HANDLES = 20;  // the size of a PSP's handle table

// What a program run may do to the user's files.
struct FileLimits {
    // False: only names below the current directory (no "\" at the start,
    // no ".." in them) reach the file system; others are "path not found".
    bool whole_file_system = false;
    // The bytes it may write to files in all, and the size a file may
    // reach (beyond it the disk is full); the bytes it may write to standard
    // output and error together (beyond it they are dropped).
    uint64_t write_limit = 64ull << 20;
};

class DosHandles {
public:
    explicit DosHandles(emu::Machine& m, const FileLimits& limits = {}) : m_(m), limits_(limits) {}
    ~DosHandles();
    DosHandles(const DosHandles&) = delete;
    DosHandles& operator=(const DosHandles&) = delete;

    // Answers INT 21h AH=1Ah, 2Ah and 2Ch (date and time), 3Ch, 3Dh, 3Eh,
    // 3Fh, 40h, 41h (delete), 42h, 4300h, 4400h, 4Eh (a name without
    // wildcards), 56h (rename), 5700h and 5Bh (create a new file)
    // with DOS's registers, carry
    // flag and error codes. False (registers untouched) for any other
    // function, a wildcard search, or a handle whose device this DOS does not
    // have.
    bool call(Regs& r);

    // True once a write was cut short by the write limit.
    bool limit_reached() const { return limit_reached_; }

private:
    // False when the limits keep `name` from the file system.
    bool reachable(const std::string& name) const;
    // How many of `want` bytes may be written at file position `pos`, or
    // to the console.
    size_t allowed(uint64_t pos, size_t want, bool console = false);

    struct Open {
        FILE* f = nullptr;
        bool written = false;
    };
    emu::Machine& m_;
    FileLimits limits_;
    uint64_t written_ = 0, shown_ = 0;
    bool limit_reached_ = false;
    Open files_[DOS_HANDLES] = {};
    uint32_t dta_ = 0;  // the disk transfer area; DOS starts it at PSP:0080h

public:
    void set_dta(uint16_t seg, uint16_t off) { dta_ = (uint32_t)seg * 16 + off; }
};

}  // namespace dosrun
