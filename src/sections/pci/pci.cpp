// The PCI bus scan: installation check, configuration reads through the
// PCI BIOS (word and doubleword services only) and the device list.
#include "sections/pci/pci.h"

#include <cstring>

#include "platform/realmode.h"

// Configuration-space offsets, with the names pciutils' header.h gives them.
static const uint16_t PCI_VENDOR_ID = 0x00;
static const uint16_t PCI_DEVICE_ID = 0x02;
static const uint16_t PCI_REVISION_ID = 0x08;  // the word read there holds PCI_CLASS_PROG (09h) too
static const uint16_t PCI_CLASS_DEVICE = 0x0A;  // subclass, then base class
// The low seven bits are the header layout; bit 7 marks a device with several functions.
static const uint16_t PCI_HEADER_TYPE = 0x0E;
static const uint16_t PCI_BASE_ADDRESS_0 = 0x10;
static const uint16_t PCI_SUBSYSTEM_VENDOR_ID = 0x2C;
static const uint16_t PCI_SUBSYSTEM_ID = 0x2E;
static const uint16_t PCI_INTERRUPT_LINE = 0x3C;  // the word read there holds PCI_INTERRUPT_PIN (3Dh) too

static const uint32_t PCI_SIGNATURE = 0x20494350u;  // "PCI " in memory order

// Carry, AH and the signature in EDX all have to fit, since a BIOS that does not know the call may
// return without an error. p is changed only on success.
int pci_bios_present(PciInfo& p) {
    Regs r;
    std::memset(&r, 0, sizeof r);
    r.eax = 0xB101u;
    int86(0x1A, r);
    if (r.cflag || reg_hi(r.eax) != 0x00 || r.edx != PCI_SIGNATURE) return 0;
    p.bios_present = 1;
    p.bios_version = reg_x(r.ebx);
    p.hw_mechanism = reg_lo(r.eax);
    // The number is inclusive: 0 means that there is one bus to scan.
    p.last_bus = reg_lo(r.ecx);
    return 1;
}

// BH takes the bus, BL the device in bits 3 to 7 and the function in bits 0 to 2: bus 1, device
// 31, function 2 give BX=01FAh.
static void pci_config_regs(Regs& r, uint16_t ax, uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) {
    std::memset(&r, 0, sizeof r);
    r.eax = ax;
    r.ebx = (uint32_t)((bus << 8) | (uint8_t)((device << 3) | (function & 7)));
    r.edi = reg;
}

// out is written only on success, so a caller has to test the result or preset the variable. reg
// has to be even.
int pci_read_config_word(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint16_t* out) {
    Regs r;
    pci_config_regs(r, 0xB109u, bus, device, function, reg);
    int86(0x1A, r);
    if (r.cflag || reg_hi(r.eax) != 0x00) return 0;
    *out = reg_x(r.ecx);
    return 1;
}

// Follows the same rules as the word read, but reg has to be a multiple of 4.
int pci_read_config_dword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t* out) {
    Regs r;
    pci_config_regs(r, 0xB10Au, bus, device, function, reg);
    int86(0x1A, r);
    if (r.cflag || reg_hi(r.eax) != 0x00) return 0;
    *out = r.ecx;
    return 1;
}

// Needs bus, device, function and header_type filled in and the bars zeroed. Layout 0 has six
// slots, layout 1 (PCI-to-PCI bridge) two; other layouts get none.
void pci_read_bars(PciDevice& d) {
    uint8_t layout = d.header_type & 0x7F;
    d.bar_count = layout == 0 ? 6 : (layout == 1 ? 2 : 0);
    for (uint16_t i = 0; i < d.bar_count; i++) {
        uint32_t v = 0;
        if (!pci_read_config_dword(d.bus, d.device, d.function, (uint16_t)(PCI_BASE_ADDRESS_0 + 4 * i), &v)) continue;
        // Zero is an unused or unassigned slot. A skipped slot keeps its index with valid at 0.
        if (v == 0x00000000u || v == 0xFFFFFFFFu) continue;
        PciBar& b = d.bars[i];
        b.valid = 1;
        if (v & 1u) {
            b.is_io = 1;
            b.base = v & ~0x3u;
            continue;
        }
        b.is_io = 0;
        // The low four bits are flags: F000000Ch is a prefetchable 64-bit memory range at
        // F0000000h.
        b.base = v & ~0xFu;
        b.prefetchable = (v >> 3) & 1u;
        if (((v >> 1) & 3u) == 2u) {
            b.is_64bit = 1;
            // The upper half is read only if a slot follows. If that read fails, base_high stays 0
            // and the slot is still skipped.
            if (i + 1 < d.bar_count) {
                uint32_t hi = 0;
                if (pci_read_config_dword(d.bus, d.device, d.function, (uint16_t)(PCI_BASE_ADDRESS_0 + 4 + 4 * i), &hi)) b.base_high = hi;
                i++;  // the upper half's slot is never decoded on its own
            }
        }
    }
}

void pci_add_device(PciInfo& p, uint8_t bus, uint8_t device, uint8_t function, uint16_t vendor_id) {
    if (p.device_count >= PCI_MAX_DEVICES) {
        // Set only when a function no longer fits, so a list of exactly PCI_MAX_DEVICES entries is
        // not marked.
        p.list_truncated = 1;
        return;
    }
    PciDevice& d = p.devices[p.device_count];
    std::memset(&d, 0, sizeof d);
    d.bus = bus;
    d.device = device;
    d.function = function;
    d.vendor_id = vendor_id;
    // FFh means no known interrupt line. It is set beforehand because 0 would read as IRQ 0 if the
    // register read below fails.
    d.irq_line = 0xFF;
    d.irq_pin = 0;

    uint16_t w = 0;
    if (pci_read_config_word(bus, device, function, PCI_DEVICE_ID, &w)) d.device_id = w;
    if (pci_read_config_word(bus, device, function, PCI_REVISION_ID, &w)) {
        d.revision = (uint8_t)(w & 0xFF);
        d.prog_if = (uint8_t)(w >> 8);
    }
    if (pci_read_config_word(bus, device, function, PCI_CLASS_DEVICE, &w)) {
        d.subclass = (uint8_t)(w & 0xFF);
        d.class_code = (uint8_t)(w >> 8);
    }
    if (pci_read_config_word(bus, device, function, PCI_HEADER_TYPE, &w)) d.header_type = (uint8_t)(w & 0xFF);
    // Other header layouts keep different registers at 2Ch and 2Eh, so the ids are read for layout
    // 0 only.
    if ((d.header_type & 0x7F) == 0) {
        if (pci_read_config_word(bus, device, function, PCI_SUBSYSTEM_VENDOR_ID, &w)) {
            d.subsys_vendor_id = w;
            d.subsys_valid = (w != 0x0000 && w != 0xFFFF) ? 1 : 0;
        }
        if (pci_read_config_word(bus, device, function, PCI_SUBSYSTEM_ID, &w)) d.subsys_id = w;
    }
    pci_read_bars(d);
    if (pci_read_config_word(bus, device, function, PCI_INTERRUPT_LINE, &w)) {
        d.irq_line = (uint8_t)(w & 0xFF);
        d.irq_pin = (uint8_t)(w >> 8);
    }

    if (d.class_code == 0x06 && d.subclass == 0x01) p.isa_bridge_found = 1;
    // Counted last, once the entry is filled in place.
    p.device_count++;
}

void probe_pci(PciInfo& p) {
    std::memset(&p, 0, sizeof p);
    if (!pci_bios_present(p)) return;
    // A 16-bit bus counter: with last_bus = FFh an 8-bit one would never end.
    for (uint16_t bus = 0; bus <= p.last_bus; bus++) {
        for (uint8_t dev = 0; dev < 32; dev++) {
            uint16_t vendor = 0;
            // A vendor id of FFFFh means that nothing answers. Function 0 has to exist in every
            // device, so its absence rules out the other seven.
            if (!pci_read_config_word((uint8_t)bus, dev, 0, PCI_VENDOR_ID, &vendor) || vendor == 0xFFFF) continue;
            uint16_t hdr = 0;
            if (!pci_read_config_word((uint8_t)bus, dev, 0, PCI_HEADER_TYPE, &hdr)) hdr = 0;
            pci_add_device(p, (uint8_t)bus, dev, 0, vendor);
            if (p.list_truncated) return;
            // A device with a single function may answer for all function numbers; without this
            // test it could be listed up to eight times.
            if (!(hdr & 0x80)) continue;
            for (uint8_t fn = 1; fn < 8; fn++) {
                if (!pci_read_config_word((uint8_t)bus, dev, fn, PCI_VENDOR_ID, &vendor) || vendor == 0xFFFF) continue;
                pci_add_device(p, (uint8_t)bus, dev, fn, vendor);
                if (p.list_truncated) return;
            }
        }
    }
}
