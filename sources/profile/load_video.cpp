/*
 * Sets the starting video state: mode, cursor, display code and colours. The mode comes from the
 * profile, or else from the data area in memory, so load_memory has to run first for an image or
 * patch to decide it. The adapter is then reset to that mode, defaults are written, and the
 * optional [video] keys override them one by one.
 */
#include "emu/video_layout.h"
#include "sources/profile/loaders.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

// Refuses any mode but the two text modes, so the caller can treat whatever isn't mono as colour.
uint8_t get_mode(const Ctx& c, const toml::node& n) {
    uint32_t mode = get_uint(c, n, "video.mode", 0xFF);
    if (mode != MODE_COLOUR_TEXT && mode != MODE_MONO_TEXT) fail(c, "video.mode", "only 0x03 (colour text) and 0x07 (monochrome text) are known");
    return (uint8_t)mode;
}

}  // namespace

void load_video(const Ctx& c, const toml::table& root, Machine& m) {
    const toml::table* t = nullptr;
    if (const toml::node* vn = root.get("video")) {
        t = &get_table(c, *vn, "video");
        check_keys(c, *t, "video", {"mode", "page", "cursor", "vga", "display_code", "palette6", "dac"});
    }

    // Without a mode of its own the machine starts in the one its data area names.
    uint8_t mode = m.at(BDA_VIDEO_MODE) == MODE_MONO_TEXT ? MODE_MONO_TEXT : MODE_COLOUR_TEXT;
    if (t) {
        if (const toml::node* n = t->get("mode")) mode = get_mode(c, *n);
    }
    // The reset comes before the writes below, so that they have the last word.
    reset_video(m, mode);
    m.at(BDA_VIDEO_MODE) = mode;
    // The column count is a 16-bit word, low byte first.
    m.at(BDA_VIDEO_COLUMNS) = TEXT_COLS;
    m.at(BDA_VIDEO_COLUMNS + 1) = 0;
    m.video.vga = true;
    m.video.display_code = mode == MODE_MONO_TEXT ? 0x07 : 0x08;  // INT 10h AX=1A00h: VGA with mono or colour display
    if (!t) return;

    if (const toml::node* n = t->get("page")) m.at(BDA_ACTIVE_PAGE) = (uint8_t)get_uint(c, *n, "video.page", 7);
    if (const toml::node* n = t->get("cursor")) {
        const toml::array& a = get_array(c, *n, "video.cursor");
        if (a.size() != 2) fail(c, "video.cursor", "expected [start, end] scan lines, e.g. [6, 7]");
        uint8_t start = (uint8_t)get_uint(c, a[0], "video.cursor[0]", 0xFF);
        uint8_t end = (uint8_t)get_uint(c, a[1], "video.cursor[1]", 0xFF);
        m.at(BDA_CURSOR_START) = start;
        m.at(BDA_CURSOR_END) = end;
        // Derived from the start byte so that the flag agrees with the data area.
        m.video.cursor_hidden = cursor_start_hides(start);
    }
    // Turning vga off does not change display_code, which keeps its value for the mode unless
    // given too.
    if (const toml::node* n = t->get("vga")) m.video.vga = get_bool(c, *n, "video.vga");
    if (const toml::node* n = t->get("display_code")) {
        m.video.display_code = (uint8_t)get_uint(c, *n, "video.display_code", 0xFF);
    }
    if (const toml::node* n = t->get("palette6")) m.video.palette[6] = (uint8_t)get_uint(c, *n, "video.palette6", 0x3F);
    if (const toml::node* n = t->get("dac")) {
        const toml::table& d = get_table(c, *n, "video.dac");
        NumberKeys regs("DAC register", 2);
        for (const auto& [key, value] : d) {
            std::string k(key.str());
            std::string where = "video.dac." + k;
            uint32_t reg = regs.take(c, k, where, 0xFF);
            const toml::array& rgb = get_array(c, value, where);
            if (rgb.size() != 3) fail(c, where, "expected [red, green, blue], 6 bits each");
            for (int i = 0; i < 3; i++) {
                // Components run from 0 to 63, so [63, 0, 0] is full red and 64 is refused.
                // Registers not listed keep what the reset left.
                m.video.dac[reg][i] = (uint8_t)get_uint(c, rgb[(size_t)i], where + "[" + std::to_string(i) + "]", 0x3F);
            }
        }
    }
}

}  // namespace profile
