// A PCI function's address as lspci and sysfs write it, and as the machine
// model keys configuration spaces: bus << 8 | device << 3 | function.
#pragma once
#include <cstdint>
#include <string>

namespace emu {

// "bb:dd.f" (an optional "0000:" domain in front) into bus << 8 | device << 3 | function;
// false when the text is not such an address. When it has the form of one but
// a number is out of range (device 20h, function 8, domain 0001), *why says which.
bool parse_pci_bdf(const std::string& text, uint16_t* bdf, std::string* why = nullptr);

}  // namespace emu
