// A keystroke as the PC's keyboard BIOS and the DOS console report it: a
// character, or for an extended key a prefix byte (00h, or E0h from the
// enhanced keyboard's own cursor keys) followed by the key's scan code.
#pragma once
#include <cstdint>

constexpr bool is_extended_key_prefix(uint16_t k) { return k == 0x00 || k == 0xE0; }

// Scan codes of the extended keys.
constexpr uint8_t KEY_SCAN_SHIFT_TAB = 0x0F;
constexpr uint8_t KEY_SCAN_F1 = 0x3B;
constexpr uint8_t KEY_SCAN_F2 = 0x3C;
constexpr uint8_t KEY_SCAN_F3 = 0x3D;
constexpr uint8_t KEY_SCAN_F4 = 0x3E;
constexpr uint8_t KEY_SCAN_F5 = 0x3F;
constexpr uint8_t KEY_SCAN_F6 = 0x40;
constexpr uint8_t KEY_SCAN_F7 = 0x41;
constexpr uint8_t KEY_SCAN_F8 = 0x42;
constexpr uint8_t KEY_SCAN_F9 = 0x43;
constexpr uint8_t KEY_SCAN_F10 = 0x44;
constexpr uint8_t KEY_SCAN_HOME = 0x47;
constexpr uint8_t KEY_SCAN_UP = 0x48;
constexpr uint8_t KEY_SCAN_PAGE_UP = 0x49;
constexpr uint8_t KEY_SCAN_LEFT = 0x4B;
constexpr uint8_t KEY_SCAN_RIGHT = 0x4D;
constexpr uint8_t KEY_SCAN_END = 0x4F;
constexpr uint8_t KEY_SCAN_DOWN = 0x50;
constexpr uint8_t KEY_SCAN_PAGE_DOWN = 0x51;
constexpr uint8_t KEY_SCAN_INSERT = 0x52;
constexpr uint8_t KEY_SCAN_DEL = 0x53;
constexpr uint8_t KEY_SCAN_F11 = 0x85;
constexpr uint8_t KEY_SCAN_F12 = 0x86;
