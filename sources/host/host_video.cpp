#include "sources/host/host.h"

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

// Linux has no video BIOS the program could use: the host gets our emulated
// VGA in colour text mode 03h, shown by the terminal front end.
void host_video(Machine& m) { reset_video(m, 0x03); }

}  // namespace host
