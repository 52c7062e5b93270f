// Any machine.toml must load or be refused with a ProfileError; nothing else.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "emu/machine.h"
#include "sources/profile/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Small companion files, so the names seed profiles use lead somewhere.
    static std::string dir = [] {
        char tmpl[] = "/tmp/orvscan-fuzz-XXXXXX";
        const char* d = mkdtemp(tmpl);
        std::string s(d ? d : "/tmp");
        if (FILE* f = std::fopen((s + "/mem.bin").c_str(), "wb")) {
            for (int i = 0; i < 256; i++) std::fputc(i, f);
            std::fclose(f);
        }
        if (FILE* f = std::fopen((s + "/pci.txt").c_str(), "w")) {
            std::fputs("00:00.0 0600: 8086:1237 (rev 02)\n"
                       "00: 86 80 37 12 03 01 00 00 02 00 00 06 00 00 00 00\n"
                       "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                       "20: 00 00 00 00 00 00 00 00 00 00 00 00 f4 1a 00 11\n"
                       "30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
                       f);
            std::fclose(f);
        }
        return s;
    }();
    // One machine for every run: the loader starts it blank again, and the
    // megabyte is not allocated per input.
    static emu::Machine m;

    std::string path = dir + "/machine.toml";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        emu::load_profile(dir, m);
    } catch (const emu::ProfileError&) {
    }
    return 0;
}
