// The few DOS services the program calls directly: the version and the
// console input without echo.
#include "emu/services.h"
#include "emu/console.h"

namespace emu {

namespace {

// One byte of console input, as DOS hands it out: an extended key comes as
// 00h (or E0h) first and its scan code at the next call.
uint8_t console_byte(Machine& m) {
    if (m.dos.pending_scan >= 0) {
        uint8_t scan = (uint8_t)m.dos.pending_scan;
        m.dos.pending_scan = -1;
        return scan;
    }
    // Without a keyboard there is nothing to wait for: answer Esc, which
    // leaves every prompt of the program.
    if (!m.console) return 0x1B;
    uint16_t k = m.console->next_keystroke(m);
    uint8_t ch = (uint8_t)(k & 0xFF);
    if (ch == 0x00 || ch == 0xE0) m.dos.pending_scan = (int16_t)(k >> 8);
    return ch;
}

}  // namespace

void int21_dos(Machine& m, Regs& r) {
    switch (reg_hi(r.eax)) {
        case 0x08: set_lo(r.eax, console_byte(m)); break;
        case 0x30:
            set_lo(r.eax, m.dos.major);
            set_hi(r.eax, m.dos.minor);
            set_x(r.ebx, 0);  // OEM and serial number 0, as MS-DOS reports them
            set_x(r.ecx, 0);
            break;
        default: break;
    }
}

}  // namespace emu
