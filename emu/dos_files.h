// Set-up of the emulated DOS file services (platform/dosfile.h) by the
// composition root.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dosfile.h"

namespace emu {

// The program's name databases, opened by their bare names (BIOS.DAT,
// CPU.DAT, PCI.DAT, PNP.DAT, MCA.DAT), are read from the Linux directory
// `dir` instead of the current directory, as DOS's APPEND made a folder
// serve such names; an empty dir goes back to the current
// directory. False, with the reason in `error`, when dir does not exist, is
// not a directory or cannot be written as a DOS path.
bool set_database_dir(const std::string& dir, std::string& error);

// The system's folder of name databases (the package keeps a PCI.DAT made
// from pci.ids there): a database name that the current directory lacks is
// read from it, unless set_database_dir chose a folder. A folder that is not
// there, or "", turns it off.
void set_system_database_dir(const std::string& dir);

// The file services on the Linux file system, as the seam serves them when
// no fake stands in.
FILE* host_fopen(const char* path, const char* mode);
int host_stat(const char* path, DosFileStatus* st);
int host_fstat(FILE* f, DosFileStatus* st);
int64_t host_clock_ns(void);

// Stand-ins for the file services of the seam, for tests that need a file
// to fail, to carry chosen stamps or to live in memory; nullptr serves the
// Linux files again. The database folder still applies to the names.
struct DosFileFake {
    FILE* (*open)(const char* path, const char* mode);
    int (*stat)(const char* path, DosFileStatus* st);
    int (*fstat)(FILE* f, DosFileStatus* st);
    int64_t (*clock_ns)(void);
};
void set_dos_file_fake(const DosFileFake* fake);

}  // namespace emu
