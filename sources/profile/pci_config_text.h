// Configuration spaces in the text form `lspci -x` / `lspci -xxx` prints:
// a line "bb:dd.f ..." per function, then rows "00: xx xx ... xx".
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace profile {

// Key: bus << 8 | device << 3 | function. A 64-byte dump leaves the rest of
// the 256 bytes at 00h. Throws ProfileError "LABEL:LINE: what" on bad input.
std::map<uint16_t, std::array<uint8_t, 256>> parse_pci_config_text(const std::string& text,
                                                                    const std::string& label);

}  // namespace profile
