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

class DosHandles {
public:
    explicit DosHandles(emu::Machine& m) : m_(m) {}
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

private:
    struct Open {
        FILE* f = nullptr;
        bool written = false;
    };
    emu::Machine& m_;
    Open files_[DOS_HANDLES] = {};
    uint32_t dta_ = 0;  // the disk transfer area; DOS starts it at PSP:0080h

public:
    void set_dta(uint16_t seg, uint16_t off) { dta_ = (uint32_t)seg * 16 + off; }
};

}  // namespace dosrun
