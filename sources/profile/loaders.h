// One loader per group of the profile's tables (a file each).
#pragma once
#include "sources/profile/toml.h"

#include "emu/machine.h"
#include "sources/profile/profile_util.h"

namespace profile {


void load_memory(const Ctx& c, const toml::table& root, emu::Machine& m);    // [memory], [ports]
void load_video(const Ctx& c, const toml::table& root, emu::Machine& m);     // [video]
void load_dos(const Ctx& c, const toml::table& root, emu::Machine& m);       // [dos]
void load_memsize(const Ctx& c, const toml::table& root, emu::Machine& m);   // [bios] int12, int15_88; [xms]
void load_pci(const Ctx& c, const toml::table& root, emu::Machine& m);       // [pci]
void load_cpu(const Ctx& c, const toml::table& root, emu::Machine& m);       // [cpu]; [bios] int11
void load_sysconf(const Ctx& c, const toml::table& root, emu::Machine& m);   // [sysconf], [mca]
void load_pnp(const Ctx& c, const toml::table& root, emu::Machine& m);       // [pnp]

}  // namespace profile
