#include "emu/services.h"
#include "sources/host/host.h"

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

// CPUID and the EFLAGS toggle test run on this processor (also with another
// file-system root: a processor cannot be copied into a tree).
bool host_cpu(Machine& m) {
    m.cpu = CpuState{};
    m.cpu.host = true;
    uint32_t r[4] = {0, 0, 0, 0};
    cpu_cpuid(m, 0, r);
    if (r[0] < 1) return false;
    cpu_cpuid(m, 1, r);
    return (r[3] & 1u) != 0;
}

}  // namespace host
