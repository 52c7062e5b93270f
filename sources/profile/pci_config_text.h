// Configuration spaces in the text form `lspci -x` / `lspci -xxx` prints:
// a line "bb:dd.f ..." per function, then rows "00: xx xx ... xx".
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace emu::profile {

// Key: bus << 8 | device << 3 | function. A 64-byte dump leaves the rest of
// the 256 bytes at 00h. Throws ProfileError "LABEL:LINE: what" on bad input.
std::map<uint16_t, std::array<uint8_t, 256>> parse_pci_config_text(const std::string& text,
                                                                    const std::string& label);

// "bb:dd.f" (an optional "0000:" domain in front) into bus << 8 | device << 3 | function;
// false when the text is not such an address. When it has the form of one but
// a number is out of range (device 20h, function 8, domain 0001), *why says which.
bool parse_pci_bdf(const std::string& text, uint16_t* bdf, std::string* why = nullptr);

}  // namespace emu::profile
