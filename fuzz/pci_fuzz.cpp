// Arbitrary configuration space contents through the scan, the page and the
// report block. Input: last bus, then per function a position (bus, device,
// function) and up to 64 bytes of its configuration space; header type and
// multi-function bits come from those bytes like everything else.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "emu/machine.h"
#include "emu/pci_install.h"
#include "frontend/headless.h"
#include "no_databases.h"
#include "sections/pci/pci.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = std::fopen("/dev/null", "w");
    static auto info = std::make_unique<PciInfo>();
    // One machine for every run: only its PCI BIOS changes between inputs.
    static emu::Machine* m = [] {
        no_database_files();
        return new emu::Machine;
    }();
    static frontend::HeadlessConsole* con = new frontend::HeadlessConsole;
    if (size < 2) return 0;
    con->clear_output();
    m->console = con;
    m->pci = emu::PciState{};
    m->pci.present = true;
    m->pci.install = emu::pci21_install_answer(data[0] & 0x03);
    // A set top bit of the byte after the last bus refuses one register read.
    if (data[1] & 0x80) m->pci.failing_reads[((uint32_t)(data[1] & 0x3F) << 8) | ((data[1] & 0x0F) << 2)] = 0x87;
    size_t pos = 2;
    while (pos + 2 <= size && m->pci.config.size() < 16) {
        uint16_t bdf = (uint16_t)(((data[pos] & 0x03) << 8) | data[pos + 1]);
        pos += 2;
        auto& s = m->pci.config[bdf];
        s.fill(0);
        size_t n = size - pos < 64 ? size - pos : 64;
        std::memcpy(s.data(), data + pos, n);
        pos += n;
    }
    emu::attach(m);
    probe_pci(*info);
    show_pci(*info);
    write_pci(sink, *info);
    emu::attach(nullptr);
    return 0;
}
