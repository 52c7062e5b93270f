// One loader per group of the profile's tables (a file each).
#pragma once
#include "sources/profile/toml.h"

#include "emu/machine.h"
#include "sources/profile/profile_util.h"

namespace profile {

// Profiles describe the emulated PC: its model's types are this layer's vocabulary.
using namespace emu;

void load_memory(const Ctx& c, const toml::table& root, Machine& m);    // [memory], [ports]
void load_video(const Ctx& c, const toml::table& root, Machine& m);     // [video]
void load_dos(const Ctx& c, const toml::table& root, Machine& m);       // [dos]
void load_memsize(const Ctx& c, const toml::table& root, Machine& m);   // [bios] int12, int15_88; [xms]
void load_pci(const Ctx& c, const toml::table& root, Machine& m);       // [pci]
void load_cpu(const Ctx& c, const toml::table& root, Machine& m);       // [cpu]; [bios] int11
void load_sysconf(const Ctx& c, const toml::table& root, Machine& m);   // [sysconf], [mca]
void load_pnp(const Ctx& c, const toml::table& root, Machine& m);       // [pnp]

}  // namespace profile
