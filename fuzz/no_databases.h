// For fuzz targets about firmware data, not about name databases: every
// database file is missing, without asking the file system. Each input then
// costs no system call for the names its page looks up.
#pragma once
#include "emu/dos_files.h"

inline void no_database_files() {
    static const emu::DosFileFake none = {
        [](const char*, const char*) -> FILE* { return nullptr; },
        [](const char*, emu::HostFileStatus*) { return (int)DOS_STAT_MISSING; },
        [](FILE*, emu::HostFileStatus*) { return (int)DOS_STAT_FAILED; },
        []() -> int64_t { return 0; },
        nullptr,
        nullptr,
    };
    emu::set_dos_file_fake(&none);
}
