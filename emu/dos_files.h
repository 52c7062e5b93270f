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
int host_remove(const char* path);
int host_rename(const char* from, const char* to);

// Renames the Linux file `from` to `to` only when `to` does not exist, also
// on file systems without RENAME_NOREPLACE (which answer EINVAL): then a
// hard link and an unlink, or, without links, a plain rename onto a name
// checked free just before. 0, or -1 with errno (EEXIST when `to` exists).
int rename_noreplace(const char* from, const char* to);
// For tests: rename_noreplace acts as on a file system without the flag.
void set_rename_noreplace_refused(bool refused);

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
    // Null: the Linux file system's.
    int (*remove)(const char* path);
    int (*rename)(const char* from, const char* to);
};
void set_dos_file_fake(const DosFileFake* fake);

}  // namespace emu
