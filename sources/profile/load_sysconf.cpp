#include "sources/profile/loaders.h"

namespace emu::profile {

void load_sysconf(const Ctx&, const toml::table&, Machine&) {}

}  // namespace emu::profile
