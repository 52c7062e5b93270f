#include "emu/services.h"

namespace emu {

// On a Micro Channel machine the eight ports from the POS base answer the
// POS registers of the slot in setup mode and read FFh while no slot is in
// setup. Every other port comes from the port table; unlisted ones read FFh.
uint8_t port_in(Machine& m, uint16_t port) {
    if (m.sysconf.pos_service) {
        const uint32_t base = m.sysconf.pos_base;
        if (port >= base && port < base + 8u) {
            const uint8_t slot = m.pos_setup_slot;
            if (slot == 0 || slot > m.sysconf.slots.size()) return 0xFF;
            return m.sysconf.slots[slot - 1].pos[port - base];
        }
    }
    auto it = m.ports.find(port);
    return it == m.ports.end() ? 0xFF : it->second;
}

bool port_answers(const Machine& m, uint16_t port) { return m.unread_ports.count(port) == 0; }

}  // namespace emu
