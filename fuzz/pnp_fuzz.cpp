// PnP node decoding over arbitrary node buffers and sizes, through the page
// and the report block. The low three bits of the first byte pick the path.
// Mostly the input is one node buffer (held in exactly 2048 bytes, so a read
// past it is caught) after two bytes of an arbitrary limit for a second
// resource walk. For 001b an emulated PnP BIOS hands out nodes cut from the
// input (count, largest size / 9, then per node, at most four, a handle byte, a next-handle
// byte, a length / 9 byte and that many bytes) to the whole probe; that path
// copies the 2048-byte buffer byte by byte in and out of emulated memory per
// node, so it runs for an eighth of the inputs only.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "emu/machine.h"
#include "frontend/headless.h"
#include "platform/pcdata.h"
#include "platform/pnp_layout.h"
#include "platform/realmode.h"
#include "no_databases.h"
#include "sections/isa_pnp/isa_pnp.h"

namespace {

void put_header(emu::Machine& m, uint32_t addr) {
    uint8_t s[PNP_HDR_MIN_LENGTH] = {'$', 'P', 'n', 'P', 0x10, PNP_HDR_MIN_LENGTH};
    put_le16(s + PNP_HDR_RM_OFFSET, 0xD113);
    put_le16(s + PNP_HDR_RM_SEGMENT, 0xF000);
    put_le16(s + PNP_HDR_RM_DATA_SEGMENT, 0xF000);
    uint8_t sum = 0;
    for (uint8_t b : s) sum = (uint8_t)(sum + b);
    s[PNP_HDR_CHECKSUM] = (uint8_t)-sum;
    for (uint32_t i = 0; i < sizeof s; i++) m.at(addr + i) = s[i];
}

void decode_buffer(const uint8_t* data, size_t size, FILE* sink) {
    // Past the input the buffer holds end tags: a size word beyond the input
    // then stops at once instead of walking a cleared buffer byte by byte
    // (zeros in the input still do that).
    std::vector<uint8_t> buf(PNP_NODE_BUFFER_SIZE, 0x79);
    uint16_t limit = 0;
    if (size >= 2) {
        limit = (uint16_t)(data[0] | (data[1] << 8));
        data += 2;
        size -= 2;
    }
    std::memcpy(buf.data(), data, size < buf.size() ? size : buf.size());
    PnpNode n;
    pnp_capture_node(buf.data(), n);
    // page and report share one writer; each input takes one of them
    if (limit & 0x8000)
        show_pnp_node(n, 0);
    else
        write_pnp_node(sink, n, 0);
    std::memset(&n, 0, sizeof n);
    pnp_parse_resources(n, buf.data(), limit);
}

void enumerate(emu::Machine& m, const uint8_t* data, size_t size, FILE* sink, bool page) {
    static auto info = std::make_unique<PnpInfo>();
    put_header(m, 0xF0000);  // the first place the search looks: the search has tests of its own
    m.pnp.present = true;
    m.pnp.seg = 0xF000;
    m.pnp.off = 0xD113;
    m.pnp.fn00_status = 0;
    size_t pos = 0;
    m.pnp.node_count = pos < size ? data[pos++] : 0;
    // mostly within the buffer, sometimes beyond it
    m.pnp.node_size = pos < size ? (uint16_t)(data[pos++] * 9u) : 0;
    bool seen[256] = {};
    // a few nodes per input: the 64-node limit has tests and profiles of its own
    while (pos + 3 <= size && m.pnp.nodes.size() < 4) {
        emu::PnpNodeImage node;
        node.handle = data[pos];
        node.next = data[pos + 1];
        size_t len = (size_t)data[pos + 2] * 9u;  // up to 2295 bytes
        pos += 3;
        if (len > size - pos) len = size - pos;
        node.bytes.assign(data + pos, data + pos + len);
        pos += len;
        // The node's size word says no more than the bytes it has: a size
        // beyond them is the decoding path's case, and here it would only
        // walk the cleared buffer.
        if (node.bytes.size() >= 2) {
            uint16_t said = (uint16_t)(node.bytes[0] | node.bytes[1] << 8);
            if (said > node.bytes.size()) {
                node.bytes[0] = (uint8_t)node.bytes.size();
                node.bytes[1] = (uint8_t)(node.bytes.size() >> 8);
            }
        }
        if (seen[node.handle]) continue;
        seen[node.handle] = true;
        m.pnp.nodes.push_back(std::move(node));
    }
    probe_isa_pnp(*info, nullptr);
    if (info->nodes_captured > PNP_MAX_NODES) __builtin_trap();
    // page and report share one writer; each input takes one of them
    if (page)
        show_isa_pnp(*info);
    else
        write_isa_pnp(sink, *info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* sink = std::fopen("/dev/null", "w");
    // One machine for every run (a fresh megabyte each time would cost more
    // than the decoding); the probe clears what it reads before each call,
    // and the program's data block is cleared here all the same.
    static emu::Machine* m = [] {
        no_database_files();
        return new emu::Machine;
    }();
    static frontend::HeadlessConsole* con = new frontend::HeadlessConsole;
    if (size < 1) return 0;
    m->console = con;
    m->pnp = emu::PnpState{};
    std::memset(&m->at(dos_data_block()), 0, dos_data_block_size());
    con->clear_output();
    emu::attach(m);
    if ((data[0] & 7) == 1) {
        enumerate(*m, data + 1, size - 1, sink, data[0] & 8);
    } else {
        decode_buffer(data + 1, size - 1, sink);
    }
    emu::attach(nullptr);
    return 0;
}
