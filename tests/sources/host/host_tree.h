// A prepared Linux file tree for the host readers (--host-root): files are
// written below a temporary root with their machine paths.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sources/host/host.h"
#include "support/harness.h"

namespace host_tree {

// The last paragraph of a legacy BIOS: far jump to F000:E05Bh, date stamp
// 06/23/99, model byte FCh.
inline const std::string LEGACY_ROM_TAIL("\xEA\x5B\xE0\x00\xF0" "06/23/99" "\x00\xFC\x00", 16);

struct Tree : testing_support::TempDir {
    host::HostFs fs() const { return host::HostFs(dir); }

    void file(const std::string& abs, const std::string& content) const {
        std::filesystem::path p = dir + abs;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    }
    void mkdir(const std::string& abs) const { std::filesystem::create_directories(dir + abs); }

    // A /dev/mem of the first megabyte: zeros except the given bytes.
    void dev_mem(const std::vector<std::pair<uint32_t, std::string>>& parts) const {
        std::string mem(0x100000, '\0');
        for (const auto& [at, bytes] : parts) mem.replace(at, bytes.size(), bytes);
        file("/dev/mem", mem);
    }
};

}  // namespace host_tree
