// A DOS program in the emulated PC's conventional memory: the MZ image
// loaded as DOS loads it, with its environment, its program segment prefix
// (PSP) and the memory control blocks around them.
#pragma once
#include <cstdint>
#include <string>

#include "emu/machine.h"

namespace dosrun {

// Where DOS puts the program: the environment block below the PSP, the
// image right after the PSP's 256 bytes.
constexpr uint16_t PSP_SEGMENT = 0x1000;
constexpr uint16_t ENV_PARAGRAPHS = 0x10;
// The byte the program's block holds past the loaded image at the start.
constexpr uint8_t UNTOUCHED = 0xF6;

struct DosProcess {
    uint16_t psp = 0;
    uint16_t env = 0;
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
    uint16_t mem_top = 0;    // end of conventional memory (a segment)
    uint16_t first_mcb = 0;  // the start of DOS's chain of memory control blocks
    uint32_t image_end = 0;  // linear address past the loaded image
};

// Loads the MZ executable `image` (the whole file) for the command tail
// `tail` (the text after the program name, as typed: " /S:1"); `name` is the
// DOS path the environment names as the program's own. mem_top is the end of
// conventional memory as a segment. False with the reason in `error` when the
// file is no MZ executable, the command tail is longer than DOS takes, or the
// program does not fit.
bool load_mz(emu::Machine& m, const std::string& image, const std::string& tail, const std::string& name,
             uint16_t mem_top, DosProcess& out, std::string& error);

// The bytes of stack the program has used so far: from its start-up stack
// pointer down to the lowest byte that no longer holds UNTOUCHED.
uint32_t stack_used(const emu::Machine& m, const DosProcess& p);

}  // namespace dosrun
