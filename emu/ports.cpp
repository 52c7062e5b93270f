#include "emu/services.h"

namespace emu {

uint8_t port_in(Machine& m, uint16_t port) {
    auto it = m.ports.find(port);
    return it == m.ports.end() ? 0xFF : it->second;
}

}  // namespace emu
