// The key decoder on arbitrary terminal input, in arrivals of varying size,
// for a few terminal types and both character sets: every judgement takes at
// least one byte and no more than there are, and only bytes that may grow
// into a longer key wait for more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/key_decoder.h"

namespace {

const frontend::KeyDecoder& decoder(int which) {
    static const frontend::KeyDecoder d[4] = {
        frontend::KeyDecoder(frontend::key_caps_of("tmux-256color"), true),
        frontend::KeyDecoder(frontend::key_caps_of("linux"), true),
        frontend::KeyDecoder(frontend::key_caps_of("vt100"), true),
        frontend::KeyDecoder(frontend::key_caps_of("xterm"), false),
    };
    return d[which & 3];
}

void judge(const frontend::KeyDecoder& d, std::string& pending, bool more_coming) {
    while (!pending.empty()) {
        frontend::DecodedKey r = d.decode((const uint8_t*)pending.data(), pending.size(), more_coming);
        if (r.kind == frontend::DecodedKey::NEED_MORE) {
            if (!more_coming) std::abort();
            return;
        }
        if (r.used == 0 || r.used > pending.size()) std::abort();
        if (r.kind == frontend::DecodedKey::KEY) {
            uint8_t ch = (uint8_t)r.key;
            // A character never reads as the start of an extended key.
            if ((ch == 0x00 || ch == 0xE0) && (r.key >> 8) == 0) std::abort();
        }
        pending.erase(0, r.used);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const frontend::KeyDecoder& d = decoder(data[0]);
    size_t chunk = (data[1] & 7) + 1;
    std::string pending;
    for (size_t i = 2; i < size; i += chunk) {
        pending.append((const char*)data + i, i + chunk < size ? chunk : size - i);
        judge(d, pending, (data[1] & 8) == 0);
    }
    judge(d, pending, false);
    return 0;
}
