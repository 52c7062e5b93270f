// The video BIOS of the emulated PC. Like a real one it keeps the text in
// video memory (B8000h, B0000h in mode 07h; page n at +n*1000h, character then
// attribute per cell) and its state in the BIOS data area; the palette and
// DAC registers live in VideoState because they sit in the graphics card.
#include <array>
#include <cstring>

#include "emu/services.h"
#include "platform/pcdata.h"
#include "emu/video_layout.h"

namespace emu {

namespace {

constexpr uint32_t BDA_MODE = BDA_VIDEO_MODE;
constexpr uint32_t BDA_COLUMNS = BDA_VIDEO_COLUMNS;
constexpr uint32_t BDA_PAGE_SIZE = BDA_VIDEO_PAGE_SIZE;
constexpr uint32_t BDA_PAGE_START = BDA_VIDEO_PAGE_START;
constexpr uint32_t BDA_ROWS = BDA_VIDEO_ROWS;

constexpr int ROWS = TEXT_ROWS;
constexpr int COLS = TEXT_COLS;
constexpr uint32_t PAGE_BYTES = TEXT_PAGE_BYTES;
constexpr int PAGES = TEXT_PAGES;

uint32_t text_base(Machine& m) { return text_buffer(m.at(BDA_MODE)); }

// The 64 colours of the EGA-compatible set a VGA BIOS loads for its text
// modes: index bits 0-2 are blue, green, red at 2/3 intensity, bits 3-5 add 1/3.
void ega_colour(int i, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
    rgb[1] = (uint8_t)(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
    rgb[2] = (uint8_t)((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
}

// The rest of the 256 registers as the VGA's default (mode 13h) palette:
// 16 greys, then nine blocks of 24 hues (three intensities, three saturations).
void vga_default_high(int i, uint8_t rgb[3]) {
    static const uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                      0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    if (i < 32) {
        rgb[0] = rgb[1] = rgb[2] = greys[i - 16];
        return;
    }
    if (i >= 248) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    // Each block: a ramp around the colour wheel with levels lo..hi.
    static const uint8_t lo[9] = {0x00, 0x1F, 0x2D, 0x00, 0x0E, 0x14, 0x00, 0x08, 0x0B};
    static const uint8_t hi[9] = {0x3F, 0x3F, 0x3F, 0x1C, 0x1C, 0x1C, 0x10, 0x10, 0x10};
    int block = (i - 32) / 24, k = (i - 32) % 24;
    uint8_t l = lo[block], h = hi[block];
    auto ramp = [&](int step) -> uint8_t {  // step 0..4 from lo to hi
        return (uint8_t)(l + (h - l) * step / 4);
    };
    // Six segments of four around the wheel: blue, magenta, red, yellow, green, cyan.
    int seg = k / 4, s = k % 4;
    uint8_t r = 0, g = 0, b = 0;
    switch (seg) {
        case 0: r = ramp(s); g = l; b = h; break;
        case 1: r = h; g = l; b = ramp(4 - s); break;
        case 2: r = h; g = ramp(s); b = l; break;
        case 3: r = ramp(4 - s); g = h; b = l; break;
        case 4: r = l; g = h; b = ramp(s); break;
        default: r = l; g = ramp(4 - s); b = h; break;
    }
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

void set_dac(Machine& m, Regs& r) {
    uint8_t i = reg_lo(r.ebx);  // the DAC index register is eight bits wide
    m.video.dac[i][0] = reg_hi(r.edx) & 0x3F;
    m.video.dac[i][1] = reg_hi(r.ecx) & 0x3F;
    m.video.dac[i][2] = reg_lo(r.ecx) & 0x3F;
}

void get_dac(Machine& m, Regs& r) {
    uint8_t i = reg_lo(r.ebx);
    set_hi(r.edx, m.video.dac[i][0]);
    set_hi(r.ecx, m.video.dac[i][1]);
    set_lo(r.ecx, m.video.dac[i][2]);
}

void write_chars(Machine& m, Regs& r) {
    uint8_t page = reg_hi(r.ebx) & (PAGES - 1);
    uint8_t col = m.at(BDA_CURSOR_POS + 2 * page);
    uint8_t row = m.at(BDA_CURSOR_POS + 2 * page + 1);
    if (row >= ROWS || col >= COLS) return;
    uint32_t cell = (uint32_t)row * COLS + col;
    uint32_t count = reg_x(r.ecx);
    // The BIOS writes on along the rows; it never leaves the page.
    uint32_t room = (uint32_t)(ROWS * COLS) - cell;
    if (count > room) count = room;
    uint32_t addr = text_base(m) + page * PAGE_BYTES + cell * 2;
    for (uint32_t i = 0; i < count; i++) {
        m.at(addr + 2 * i) = reg_lo(r.eax);
        m.at(addr + 2 * i + 1) = reg_lo(r.ebx);
    }
}

void palette_functions(Machine& m, Regs& r) {
    if (!m.video.vga) return;  // an EGA BIOS cannot read back palette or DAC registers
    switch (reg_lo(r.eax)) {
        case 0x07:
            if (reg_lo(r.ebx) < 17) set_hi(r.ebx, m.video.palette[reg_lo(r.ebx)]);
            break;
        case 0x10: set_dac(m, r); break;
        case 0x15: get_dac(m, r); break;
        default: break;
    }
}

}  // namespace

void int10_video(Machine& m, Regs& r) {
    switch (reg_hi(r.eax)) {
        case 0x01:
            m.at(BDA_CURSOR_START) = reg_hi(r.ecx);
            m.at(BDA_CURSOR_END) = reg_lo(r.ecx);
            m.video.cursor_hidden = cursor_start_hides(reg_hi(r.ecx));
            break;
        case 0x02: {
            uint8_t page = reg_hi(r.ebx) & (PAGES - 1);
            m.at(BDA_CURSOR_POS + 2 * page) = reg_lo(r.edx);
            m.at(BDA_CURSOR_POS + 2 * page + 1) = reg_hi(r.edx);
            break;
        }
        case 0x03: {
            uint8_t page = reg_hi(r.ebx) & (PAGES - 1);
            set_lo(r.edx, m.at(BDA_CURSOR_POS + 2 * page));
            set_hi(r.edx, m.at(BDA_CURSOR_POS + 2 * page + 1));
            set_hi(r.ecx, m.at(BDA_CURSOR_START));
            set_lo(r.ecx, m.at(BDA_CURSOR_END));
            break;
        }
        case 0x09: write_chars(m, r); break;
        case 0x0F:
            set_lo(r.eax, m.at(BDA_MODE));
            set_hi(r.eax, m.at(BDA_COLUMNS));
            set_hi(r.ebx, m.at(BDA_ACTIVE_PAGE));
            break;
        case 0x10: palette_functions(m, r); break;
        case 0x1A:
            // Display combination: only a VGA knows it; older BIOSes leave AL alone.
            if (reg_lo(r.eax) == 0x00 && m.video.vga) {
                set_lo(r.eax, 0x1A);
                set_lo(r.ebx, m.video.display_code);
                set_hi(r.ebx, 0x00);
            }
            break;
        default: break;
    }
}

void reset_video(Machine& m, uint8_t mode) {
    bool mono = mode == 0x07;
    m.at(BDA_MODE) = mode;
    put_le16(&m.at(BDA_COLUMNS), COLS);
    put_le16(&m.at(BDA_PAGE_SIZE), (uint16_t)PAGE_BYTES);
    put_le16(&m.at(BDA_PAGE_START), 0);
    for (uint32_t i = 0; i < 16; i++) m.at(BDA_CURSOR_POS + i) = 0;
    m.at(BDA_CURSOR_START) = mono ? 0x0B : 0x06;
    m.at(BDA_CURSOR_END) = mono ? 0x0C : 0x07;
    m.at(BDA_ACTIVE_PAGE) = 0;
    put_le16(&m.at(BDA_CRTC_PORT), mono ? 0x3B4 : 0x3D4);
    m.at(BDA_ROWS) = ROWS - 1;
    put_le16(&m.at(BDA_CHAR_HEIGHT), 16);

    // Every page blank: spaces, light grey on black. One copy, as profiles
    // are loaded often (the fuzz target loads one per input).
    static const auto blank = [] {
        std::array<uint8_t, PAGES * PAGE_BYTES> b;
        for (size_t i = 0; i < b.size(); i += 2) {
            b[i] = 0x20;
            b[i + 1] = 0x07;
        }
        return b;
    }();
    static_assert(text_buffer(0x03) + PAGES * PAGE_BYTES <= MEM_SIZE);
    std::memcpy(&m.at(text_buffer(mode)), blank.data(), blank.size());

    m.video.vga = true;
    m.video.display_code = mono ? 0x07 : 0x08;
    m.video.cursor_hidden = false;
    static const uint8_t mono_pal[17] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x10,
                                         0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00};
    std::memcpy(m.video.palette, mono ? mono_pal : VGA_COLOUR_PALETTE, sizeof m.video.palette);
    for (int i = 0; i < 256; i++) {
        if (i < 64) {
            if (mono) {
                // The monochrome set: bit 3 gives normal, bit 4 bright intensity.
                uint8_t level = (uint8_t)(((i >> 3) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
                m.video.dac[i][0] = m.video.dac[i][1] = m.video.dac[i][2] = level;
            } else {
                ega_colour(i, m.video.dac[i]);
            }
        } else {
            vga_default_high(i, m.video.dac[i]);
        }
    }
}

}  // namespace emu
