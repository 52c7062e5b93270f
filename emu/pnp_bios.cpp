// The PnP BIOS real-mode entry point: functions 00h and 01h answered from the
// machine's node list, with the arguments a caller pushes for them.
#include "emu/services.h"

namespace emu {

namespace {

constexpr uint16_t PNP_UNKNOWN_FUNCTION = 0x0081;
constexpr uint16_t PNP_BAD_PARAMETER = 0x0084;

uint32_t far_addr(uint16_t seg, uint16_t off) { return (uint32_t)seg * 16u + off; }

}  // namespace

bool pnp_bios_call(Machine& m, uint16_t seg, uint16_t off, const uint16_t* args, uint16_t count, uint16_t* ax) {
    if (!m.pnp.present || seg != m.pnp.seg || off != m.pnp.off) return false;
    // A frame shorter than the function's own would make firmware read past
    // the caller's arguments; answer it as a bad parameter instead.
    if (!args || count < 1) {
        *ax = PNP_BAD_PARAMETER;
        return true;
    }
    switch (args[0]) {
        case 0x00: {  // fn, count ptr (off, seg), size ptr (off, seg), BIOS selector
            if (count < 6) {
                *ax = PNP_BAD_PARAMETER;
                return true;
            }
            uint32_t count_at = far_addr(args[2], args[1]);
            uint32_t size_at = far_addr(args[4], args[3]);
            m.at(count_at) = m.pnp.node_count;
            m.at(size_at) = (uint8_t)(m.pnp.node_size & 0xFF);
            m.at(size_at + 1) = (uint8_t)(m.pnp.node_size >> 8);
            *ax = m.pnp.fn00_status;
            return true;
        }
        case 0x01: {  // fn, handle ptr (off, seg), buffer ptr (off, seg), control flag, BIOS selector
            if (count < 7 || (args[5] != 1 && args[5] != 2)) {
                *ax = PNP_BAD_PARAMETER;
                return true;
            }
            uint32_t handle_at = far_addr(args[2], args[1]);
            uint32_t buf_at = far_addr(args[4], args[3]);
            uint8_t handle = m.at(handle_at);
            for (const PnpNodeImage& node : m.pnp.nodes) {
                if (node.handle != handle) continue;
                for (size_t i = 0; i < node.bytes.size(); i++) m.at(buf_at + (uint32_t)i) = node.bytes[i];
                m.at(handle_at) = node.next;
                *ax = node.status;
                return true;
            }
            *ax = m.pnp.unknown_handle_status;
            return true;
        }
        default:
            *ax = PNP_UNKNOWN_FUNCTION;
            return true;
    }
}

}  // namespace emu
