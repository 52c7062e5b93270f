// Where a PC's video BIOS keeps its state: the fields of the BIOS data area,
// the text buffer, the cursor shape that means "hidden", and the palette a
// VGA loads for colour text. The video BIOS, the profile loader, the host
// source and the terminal all read or write these places.
#pragma once
#include <cstdint>

#include "platform/pcdata.h"

namespace emu {

constexpr uint32_t BDA_VIDEO_MODE = 0x449;
constexpr uint32_t BDA_VIDEO_COLUMNS = 0x44A;    // word
constexpr uint32_t BDA_VIDEO_PAGE_SIZE = 0x44C;  // word
constexpr uint32_t BDA_VIDEO_PAGE_START = 0x44E; // word
constexpr uint32_t BDA_CURSOR_POS = 0x450;       // 8 pages: column, row
constexpr uint32_t BDA_CURSOR_END = 0x460;
constexpr uint32_t BDA_CURSOR_START = 0x461;
constexpr uint32_t BDA_ACTIVE_PAGE = 0x462;
constexpr uint32_t BDA_CRTC_PORT = 0x463;        // word
constexpr uint32_t BDA_VIDEO_ROWS = 0x484;       // rows - 1
constexpr uint32_t BDA_CHAR_HEIGHT = 0x485;      // word

constexpr uint8_t MODE_COLOUR_TEXT = 0x03;
constexpr uint8_t MODE_MONO_TEXT = 0x07;
constexpr int TEXT_ROWS = PC_TEXT_ROWS;
constexpr int TEXT_COLS = PC_TEXT_COLS;
constexpr uint32_t TEXT_PAGE_BYTES = 0x1000;
constexpr int TEXT_PAGES = 8;

// Start of the text buffer of display page 0 for the given mode: character,
// then attribute, per cell.
constexpr uint32_t text_buffer(uint8_t mode) { return mode == MODE_MONO_TEXT ? 0xB0000u : 0xB8000u; }

// A cursor start line with bit 5 set (and bit 6 clear) switches the cursor off.
constexpr bool cursor_start_hides(uint8_t start) { return (start & 0x60) == 0x20; }

// The 16 palette registers and the overscan register of a VGA in colour text.
constexpr uint8_t VGA_COLOUR_PALETTE[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                            0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};

}  // namespace emu
