/*
 * Fills the machine's Plug and Play BIOS state from [pnp]. The state is reset first, so without
 * the table no earlier entry point or node survives. With it, an entry point is required and marks
 * the service present; the fn00 answer, the status for unknown handles and the node list are
 * optional and otherwise keep their defaults. Nodes are checked one at a time and appended in
 * profile order.
 */
#include <cstdio>

#include "sources/profile/loaders.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

void load_pnp(const Ctx& c, const toml::table& root, Machine& m) {
    m.pnp = PnpState{};
    const toml::node* pn = root.get("pnp");
    if (!pn) return;
    const toml::table& t = get_table(c, *pn, "pnp");
    check_keys(c, t, "pnp", {"entry", "fn00", "nodes", "unknown_handle"});

    const toml::node* en = t.get("entry");
    if (!en) fail(c, "pnp", "missing key 'entry' (the real-mode entry point, e.g. \"F000:D113\")");
    parse_far(c, get_string(c, *en, "pnp.entry"), "pnp.entry", &m.pnp.seg, &m.pnp.off);
    m.pnp.present = true;

    // Count and size are taken as written; they are not worked out from the nodes listed below.
    if (const toml::node* fn = t.get("fn00")) {
        const toml::table& f = get_table(c, *fn, "pnp.fn00");
        check_keys(c, f, "pnp.fn00", {"status", "count", "size"});
        if (const toml::node* n = f.get("status")) m.pnp.fn00_status = (uint16_t)get_uint(c, *n, "pnp.fn00.status", 0xFFFF);
        if (const toml::node* n = f.get("count")) m.pnp.node_count = (uint8_t)get_uint(c, *n, "pnp.fn00.count", 0xFF);
        if (const toml::node* n = f.get("size")) m.pnp.node_size = (uint16_t)get_uint(c, *n, "pnp.fn00.size", 0xFFFF);
    }
    if (const toml::node* n = t.get("unknown_handle")) {
        m.pnp.unknown_handle_status = (uint16_t)get_uint(c, *n, "pnp.unknown_handle", 0xFFFF);
    }
    if (const toml::node* nn = t.get("nodes")) {
        const toml::array& nodes = get_array(c, *nn, "pnp.nodes");
        // Indexed by handle: the handle is limited to FFh, so 256 flags cover the whole range.
        bool seen[256] = {};
        for (size_t i = 0; i < nodes.size(); i++) {
            std::string where = "pnp.nodes[" + std::to_string(i) + "]";
            const toml::table& nt = get_table(c, nodes[i], where);
            check_keys(c, nt, where, {"handle", "next", "status", "hex"});
            const toml::node* hn = nt.get("handle");
            if (!hn) fail(c, where, "missing key 'handle'");
            PnpNodeImage node;
            node.handle = (uint8_t)get_uint(c, *hn, where + ".handle", 0xFF);
            if (seen[node.handle]) {
                // Room for two digits, the h and the terminator, as in 0Ah.
                char b[8];
                std::snprintf(b, sizeof b, "%02Xh", (unsigned)node.handle);
                fail(c, where + ".handle", std::string("handle ") + b + " is listed twice");
            }
            seen[node.handle] = true;
            // A node may leave out next, status and hex; those fields then keep what PnpNodeImage
            // starts with.
            if (const toml::node* n = nt.get("next")) node.next = (uint8_t)get_uint(c, *n, where + ".next", 0xFF);
            if (const toml::node* n = nt.get("status")) node.status = (uint16_t)get_uint(c, *n, where + ".status", 0xFFFF);
            if (const toml::node* n = nt.get("hex")) {
                node.bytes = parse_hex(c, get_string(c, *n, where + ".hex"), where + ".hex");
                // The largest length that a 16-bit size can express.
                if (node.bytes.size() > 0xFFFF) fail(c, where + ".hex", "a node holds at most 65535 bytes");
            }
            m.pnp.nodes.push_back(std::move(node));
        }
    }
}

}  // namespace profile
