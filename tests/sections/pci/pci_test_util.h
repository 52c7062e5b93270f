// Scripted PCI machines for the PCI tests: configuration spaces built in code.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

#include "emu/machine.h"
#include "emu/pci_install.h"

namespace pci_test {

inline uint16_t bdf(uint8_t bus, uint8_t dev, uint8_t fn) { return (uint16_t)(bus << 8 | dev << 3 | fn); }

// A PCI 2.1 BIOS with mechanism #1 and the given last bus.
inline void install_bios(emu::Machine& m, uint8_t last_bus) {
    m.pci.present = true;
    m.pci.install = emu::pci21_install_answer(last_bus);
}

struct Space {
    std::array<uint8_t, 256>& s;
    Space& w8(uint8_t off, uint8_t v) {
        s[off] = v;
        return *this;
    }
    Space& w16(uint8_t off, uint16_t v) {
        s[off] = (uint8_t)v;
        s[off + 1] = (uint8_t)(v >> 8);
        return *this;
    }
    Space& w32(uint8_t off, uint32_t v) {
        for (int i = 0; i < 4; i++) s[off + i] = (uint8_t)(v >> (8 * i));
        return *this;
    }
    Space& bar(int slot, uint32_t v) { return w32((uint8_t)(0x10 + 4 * slot), v); }
};

// A function with ids, class and header type; everything else 00h.
inline Space add_function(emu::Machine& m, uint8_t bus, uint8_t dev, uint8_t fn, uint16_t vendor, uint16_t device,
                          uint8_t cls = 0x02, uint8_t sub = 0x00, uint8_t hdr = 0x00) {
    auto& s = m.pci.config[bdf(bus, dev, fn)];
    s.fill(0);
    Space sp{s};
    sp.w16(0x00, vendor).w16(0x02, device).w8(0x0A, sub).w8(0x0B, cls).w8(0x0E, hdr);
    return sp;
}

inline void fail_read(emu::Machine& m, uint8_t bus, uint8_t dev, uint8_t fn, uint8_t reg, uint8_t ah = 0x87) {
    m.pci.failing_reads[((uint32_t)bdf(bus, dev, fn) << 8) | reg] = ah;
}

}  // namespace pci_test
