// The DOS harness's MZ loader on arbitrary files: a header that promises
// more than the file holds, relocations anywhere, sizes that do not fit
// conventional memory. It loads or refuses; it never writes outside the
// machine's memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dosrun/dos_process.h"
#include "emu/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static emu::Machine* m = new emu::Machine;  // one machine: its memory is what the loader writes
    std::string image(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the end of memory, as INT 12h would report it.
    uint16_t top = size ? (uint16_t)(0x1000 + (data[0] % 0x91) * 0x100) : 0xA000;
    dosrun::DosProcess p;
    std::string error;
    if (dosrun::load_mz(*m, image, " /S:1", "C:\\ORVSCAN.EXE", top, p, error)) {
        if (p.image_end > (uint32_t)top * 16 || p.psp != dosrun::PSP_SEGMENT) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
