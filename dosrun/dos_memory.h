// DOS's memory allocation (INT 21h AH=48h, 49h, 4Ah) on the chain of memory
// control blocks the loader laid out in conventional memory: first fit, free
// neighbours joined as DOS joins them, DOS's error codes.
#pragma once
#include <cstdint>

#include "emu/machine.h"
#include "platform/regs.h"

namespace dosrun {

class DosMemory {
public:
    // first_mcb: the chain's first control block; owner: the running PSP.
    DosMemory(emu::Machine& m, uint16_t first_mcb, uint16_t owner) : m_(m), first_(first_mcb), owner_(owner) {}
    // Answers AH=48h (allocate BX paragraphs), 49h (free the block at ES)
    // and 4Ah (resize the block at ES to BX); false for any other function.
    bool call(Regs& r);

private:
    emu::Machine& m_;
    uint16_t first_, owner_;
};

}  // namespace dosrun
