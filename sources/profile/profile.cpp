#include "sources/profile/profile.h"

namespace emu {

void load_profile(const std::string& dir, Machine&) { throw ProfileError(dir + ": profiles are not read yet"); }

}  // namespace emu
