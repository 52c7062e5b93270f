// The installation check answer (INT 1Ah AX=B101h) of a PCI 2.1 BIOS with
// configuration mechanism #1: the answer host mode gives and the usual one
// of hand-made machines.
#pragma once
#include <cstdint>

#include "emu/answer.h"

namespace emu {

inline RegAnswer pci21_install_answer(uint8_t last_bus) {
    RegAnswer a;
    a.cf = 0;
    a.set(R_EAX, 0xFFFFu, 0x0001u);          // AH = 00h, AL = 01h (mechanism #1)
    a.set(R_EBX, 0xFFFFu, 0x0210u);          // interface level 2.10
    a.set(R_ECX, 0x00FFu, last_bus);
    a.set(R_EDX, 0xFFFFFFFFu, 0x20494350u);  // "PCI "
    return a;
}

}  // namespace emu
