#include "emu/services.h"
#include "sources/host/host.h"
#include "sources/host/host_legacy_ports.h"

namespace emu::host {

// CPUID and the EFLAGS toggle test run on this processor. The equipment word
// is built once from real facts and is what INT 11h answers (host_legacy puts
// the same word at 40:10h): coprocessor bit from CPUID leaf 1 EDX bit 0, the
// initial video mode of our emulated colour text mode (80x25 colour), and the
// serial and parallel port counts. Linux names no floppy drive the BIOS way,
// so the diskette bits stay 0.
void host_cpu(Machine& m) {
    m.cpu = CpuState{};
    m.cpu.host = true;

    uint16_t word = 0;
    uint32_t r[4] = {0, 0, 0, 0};
    cpu_cpuid(m, 0, r);
    if (r[0] >= 1) {
        cpu_cpuid(m, 1, r);
        if (r[3] & 1u) word |= 0x0002;
    }
    word |= 0x0020;  // bits 5-4 = 10b: 80x25 colour
    size_t com = host_serial_ports().size();
    size_t lpt = host_parallel_ports().size();
    if (lpt > 3) lpt = 3;
    word |= (uint16_t)((com & 0x7u) << 9);
    word |= (uint16_t)((lpt & 0x3u) << 14);

    RegAnswer a;
    a.set(R_EAX, 0xFFFF, word);
    m.int11 = a;
}

}  // namespace emu::host
