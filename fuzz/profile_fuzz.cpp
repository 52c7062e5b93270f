// Any machine.toml must load or be refused with a message; nothing else.
// The input is loaded from memory through the same parser and loaders as a
// profile directory, so no file is written per input. After a line
// "#pci.txt" the rest of the input is the PCI configuration file the profile
// may name; without one a small valid file stands in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "emu/machine.h"
#include "sources/profile/profile.h"

namespace {

const char DEFAULT_PCI[] =
    "00:00.0 0600: 8086:1237 (rev 02)\n"
    "00: 86 80 37 12 03 01 00 00 02 00 00 06 00 00 00 00\n"
    "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "20: 00 00 00 00 00 00 00 00 00 00 00 00 f4 1a 00 11\n"
    "30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";

profile::ProfileFiles companion_files() {
    profile::ProfileFiles f;
    std::string mem;
    for (int i = 0; i < 256; i++) mem += (char)i;
    f["mem.bin"] = mem;
    f["pci.txt"] = DEFAULT_PCI;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static profile::ProfileFiles files = companion_files();
    std::string& pci = files.find("pci.txt")->second;
    // One machine for every run: the loader starts it blank again, and the
    // megabyte is not allocated per input.
    static emu::Machine m;

    std::string_view text((const char*)data, size);
    static constexpr std::string_view split = "\n#pci.txt\n";
    size_t at = text.find(split);
    if (at == std::string_view::npos) {
        pci = DEFAULT_PCI;
    } else {
        pci = text.substr(at + split.size());
        text = text.substr(0, at);
    }
    profile::load_profile_text(text, files, "fuzz", m);
    return 0;
}
