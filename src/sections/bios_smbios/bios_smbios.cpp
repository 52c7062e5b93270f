/*
 * Supplies both probes as plain clears, leaving every field zero.
 */
#include <cstring>

#include "sections/bios_smbios/bios.h"
#include "sections/bios_smbios/smbios.h"

void probe_bios(BiosInfo& b) { std::memset(&b, 0, sizeof b); }
void probe_smbios(SmbiosInfo& s) { std::memset(&s, 0, sizeof s); }
