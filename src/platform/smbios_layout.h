// The SMBIOS 2.x entry point: a paragraph-aligned "_SM_" structure in
// F0000h-FFFFFh whose "_DMI_" part points to the structure table. Offsets in
// bytes; the program reads them, host mode builds them, so both name each
// field here.
#pragma once
#include <cstdint>

constexpr uint32_t SMBIOS_EP_ANCHOR = 0x00;              // "_SM_"
constexpr uint32_t SMBIOS_EP_CHECKSUM = 0x04;            // the entry point's bytes add up to 0
constexpr uint32_t SMBIOS_EP_LENGTH = 0x05;
constexpr uint32_t SMBIOS_EP_MAJOR_VERSION = 0x06;
constexpr uint32_t SMBIOS_EP_MINOR_VERSION = 0x07;
constexpr uint32_t SMBIOS_EP_MAX_STRUCTURE = 0x08;       // word
constexpr uint32_t SMBIOS_EP_INTERMEDIATE_ANCHOR = 0x10; // "_DMI_", then the 15 bytes its checksum covers
constexpr uint32_t SMBIOS_EP_INTERMEDIATE_CHECKSUM = 0x15;
constexpr uint32_t SMBIOS_EP_INTERMEDIATE_LENGTH = 0x0F;
constexpr uint32_t SMBIOS_EP_TABLE_LENGTH = 0x16;        // word
constexpr uint32_t SMBIOS_EP_TABLE_ADDRESS = 0x18;       // dword, physical
constexpr uint32_t SMBIOS_EP_STRUCTURE_COUNT = 0x1C;     // word
constexpr uint32_t SMBIOS_EP_BCD_REVISION = 0x1E;
constexpr uint32_t SMBIOS_EP_MIN_LENGTH = 0x1F;          // version 2.1's size
