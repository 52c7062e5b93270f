// The PCI BIOS (INT 1Ah, AH=B1h): installation check and configuration
// reads answered from the machine model's configuration spaces.
#include "emu/services.h"

namespace emu {

namespace {

constexpr uint8_t PCI_SUCCESSFUL = 0x00;
constexpr uint8_t PCI_FUNC_NOT_SUPPORTED = 0x81;
constexpr uint8_t PCI_BAD_REGISTER_NUMBER = 0x87;

void pci_fail(Regs& r, uint8_t ah) {
    set_hi(r.eax, ah);
    r.cflag = 1;
}

// Little-endian value of `size` bytes at reg; a function without a
// configuration space reads all ones, as a host bridge's master abort gives.
uint32_t pci_config_value(const Machine& m, uint16_t bdf, uint16_t reg, unsigned size) {
    auto it = m.pci.config.find(bdf);
    if (it == m.pci.config.end()) return size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    uint32_t v = 0;
    for (unsigned i = 0; i < size; i++) v |= (uint32_t)it->second[(reg + i) & 0xFF] << (8 * i);
    return v;
}

void pci_read(const Machine& m, Regs& r, unsigned size) {
    uint16_t bdf = reg_x(r.ebx);          // BH = bus, BL = device * 8 + function
    uint16_t reg = reg_x(r.edi);
    if (reg > 0xFF || (reg & (size - 1)) != 0) return pci_fail(r, PCI_BAD_REGISTER_NUMBER);
    auto bad = m.pci.failing_reads.find(((uint32_t)bdf << 8) | reg);
    if (bad != m.pci.failing_reads.end()) return pci_fail(r, bad->second);
    uint32_t v = pci_config_value(m, bdf, reg, size);
    if (size == 2)
        set_x(r.ecx, (uint16_t)v);
    else
        r.ecx = v;
    set_hi(r.eax, PCI_SUCCESSFUL);
    r.cflag = 0;
}

}  // namespace

void int1a_pcibios(Machine& m, Regs& r) {
    if (reg_hi(r.eax) != 0xB1) return;
    if (!m.pci.present) {
        apply_answer(m.pci.refusal, r);
        return;
    }
    switch (reg_lo(r.eax)) {
        case 0x01: apply_answer(m.pci.install, r); break;
        case 0x09: pci_read(m, r, 2); break;
        case 0x0A: pci_read(m, r, 4); break;
        default: pci_fail(r, PCI_FUNC_NOT_SUPPORTED); break;
    }
}

}  // namespace emu
