/*
 * Builds the machine's first megabyte and its port answers from the profile. Memory starts zeroed;
 * images go in first and patches after them, so a patch can alter bytes that an image supplied.
 * Images take two passes: one reads and checks the list, the other copies what is still needed.
 * Images and patches both go through place, which holds the bounds rule. Ports come from a table
 * of their own and are loaded even without [memory].
 */
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sources/profile/loaders.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

// Pads to five hex digits, so 400h reads as 00400h and B8000h stays as it is.
std::string addr_text(uint32_t a) {
    char b[16];
    std::snprintf(b, sizeof b, "%05lXh", (unsigned long)a);
    return b;
}

// Places bytes at a physical address; nothing may reach beyond the first megabyte.
void place(const Ctx& c, const std::string& where, const std::string& what, uint32_t at, const uint8_t* bytes,
           size_t n, Machine& m) {
    // The sum is made in 64 bits so that it can't wrap. A block may end exactly at the limit: 16
    // bytes at FFFF0h fit, 17 do not.
    if ((uint64_t)at + n > MEM_SIZE) {
        fail(c, where,
             what + " at " + addr_text(at) + " (" + std::to_string(n) + " bytes) reaches beyond 100000h");
    }
    std::copy(bytes, bytes + n, m.mem->begin() + at);
}

}  // namespace

void load_memory(const Ctx& c, const toml::table& root, Machine& m) {
    m.mem = zeroed_memory();  // unset bytes read 00h, without clearing a megabyte
    m.ports.clear();
    m.unread_ports.clear();

    if (const toml::node* mn = root.get("memory")) {
        const toml::table& mt = get_table(c, *mn, "memory");
        check_keys(c, mt, "memory", {"images", "patches"});
        if (const toml::node* in = mt.get("images")) {
            const toml::array& images = get_array(c, *in, "memory.images");
            // Each named file is read once however often it is named (held
            // for later mentions up to 16 MB in all, read again past that), and
            // an image that a later one of the same place and size covers is
            // not copied.
            std::map<std::string, std::string> held;
            // Sizes are kept even for files that are not held, so a repeated name is checked in
            // the first pass without another read.
            std::map<std::string, size_t> sizes;
            size_t held_bytes = 0;
            struct Image {
                std::string name;
                uint32_t at;
                size_t size;
            };
            std::vector<Image> list;
            // Maps place and size to the index of the last image that has both.
            std::map<std::pair<uint32_t, size_t>, size_t> last_at;
            for (size_t i = 0; i < images.size(); i++) {
                std::string where = "memory.images[" + std::to_string(i) + "]";
                const toml::table& t = get_table(c, images[i], where);
                check_keys(c, t, where, {"file", "at"});
                const toml::node* fn = t.get("file");
                const toml::node* an = t.get("at");
                if (!fn) fail(c, where, "missing key 'file'");
                if (!an) fail(c, where, "missing key 'at'");
                std::string name = get_string(c, *fn, where + ".file");
                uint32_t at = get_uint(c, *an, where + ".at", MEM_SIZE - 1);
                auto known = sizes.find(name);
                if (known == sizes.end()) {
                    std::string data = read_profile_file(c, name, where + ".file", MAX_IMAGE_FILE);
                    known = sizes.emplace(name, data.size()).first;
                    // A file that would pass the limit is left out, but a smaller one after it can
                    // still be held: with 15.5 MB in use, 600 KB is refused and 256 KB accepted.
                    if (held_bytes + data.size() <= (16u << 20)) {
                        held_bytes += data.size();
                        held.emplace(name, std::move(data));
                    }
                }
                size_t size = known->second;
                // Called just for its error text: the range is already known to be too long, so
                // place fails before it touches the null pointer. Checking here also catches an
                // image that a later one covers.
                if ((uint64_t)at + size > MEM_SIZE) place(c, where, "image " + name, at, nullptr, size, m);
                last_at[{at, size}] = i;
                list.push_back(Image{name, at, size});
            }
            for (size_t i = 0; i < list.size(); i++) {
                const Image& img = list[i];
                // If images 0 and 2 both put 32768 bytes at C0000h, the entry holds 2 and image 0
                // is skipped. Images that merely overlap are still copied, in list order, and the
                // later one wins.
                if (last_at[{img.at, img.size}] != i) continue;
                std::string where = "memory.images[" + std::to_string(i) + "]";
                auto h = held.find(img.name);
                std::string again;
                if (h == held.end()) again = read_profile_file(c, img.name, where + ".file", MAX_IMAGE_FILE);
                // Both choices are lvalues, so this binds to the held or reread text without a
                // copy.
                const std::string& data = h != held.end() ? h->second : again;
                place(c, where, "image " + img.name, img.at, (const uint8_t*)data.data(), data.size(), m);
            }
        }
        if (const toml::node* pn = mt.get("patches")) {
            const toml::array& patches = get_array(c, *pn, "memory.patches");
            for (size_t i = 0; i < patches.size(); i++) {
                std::string where = "memory.patches[" + std::to_string(i) + "]";
                const toml::table& t = get_table(c, patches[i], where);
                check_keys(c, t, where, {"at", "hex", "ascii"});
                const toml::node* an = t.get("at");
                const toml::node* hn = t.get("hex");
                const toml::node* sn = t.get("ascii");
                if (!an) fail(c, where, "missing key 'at'");
                if ((hn != nullptr) == (sn != nullptr)) fail(c, where, "give exactly one of 'hex' and 'ascii'");
                uint32_t at = get_uint(c, *an, where + ".at", MEM_SIZE - 1);
                std::vector<uint8_t> bytes;
                if (hn) {
                    bytes = parse_hex(c, get_string(c, *hn, where + ".hex"), where + ".hex");
                } else {
                    std::string s = get_string(c, *sn, where + ".ascii");
                    // Unsigned, so bytes from 80h up compare as large values where plain char may
                    // be negative.
                    for (unsigned char ch : s) {
                        if (ch >= 0x80) fail(c, where + ".ascii", "not plain ASCII text (write other bytes with 'hex')");
                        bytes.push_back(ch);
                    }
                }
                place(c, where, "patch", at, bytes.data(), bytes.size(), m);
            }
        }
    }

    if (const toml::node* pn = root.get("ports")) {
        const toml::table& pt = get_table(c, *pn, "ports");
        NumberKeys ports("port", 4);
        for (const auto& [key, value] : pt) {
            std::string k(key.str());
            std::string where = "ports." + k;
            uint16_t port = (uint16_t)ports.take(c, k, where, 0xFFFF);
            // "unread": a capture of a machine that gave no access to the port
            if (value.as_string() && get_string(c, value, where) == "unread") {
                // Such a port gets no entry in m.ports.
                m.unread_ports.insert(port);
                continue;
            }
            m.ports[port] = (uint8_t)get_uint(c, value, where, 0xFF);
        }
    }
}

}  // namespace profile
