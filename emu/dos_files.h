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

// What the Linux file system tells of a file beyond the seam's status:
// its identity and change stamps (device, inode, modification and status
// change time in ns). Equal stamps mean an unchanged file, as far as the file
// system can tell; the Linux index and the harness's DOS dates need them.
struct HostFileStatus {
    DosFileStatus dos;  // kind and size, as the seam reports them
    uint64_t device, inode;
    int64_t mtime_ns, ctime_ns;
};

// The file services on the Linux file system, as the seam serves them when
// no fake stands in.
FILE* host_fopen(const char* path, const char* mode);
int host_stat(const char* path, HostFileStatus* st);
int host_fstat(FILE* f, HostFileStatus* st);
int64_t host_clock_ns(void);

// The seam's status queries with the stamps, through the database folder and
// any fake, and the clock of the file system (ns since the epoch) that
// judges how young a stamp is.
int stat_stamped(const char* path, HostFileStatus* st);
int fstat_stamped(FILE* f, HostFileStatus* st);
int64_t file_clock_ns(void);

// Stand-ins for the file services of the seam, for tests that need a file
// to fail, to carry chosen stamps or to live in memory; nullptr serves the
// Linux files again. The database folder still applies to the names.
struct DosFileFake {
    FILE* (*open)(const char* path, const char* mode);
    int (*stat)(const char* path, HostFileStatus* st);
    int (*fstat)(FILE* f, HostFileStatus* st);
    int64_t (*clock_ns)(void);
};
void set_dos_file_fake(const DosFileFake* fake);

}  // namespace emu
