#include "sections/isa_pnp/isa_pnp.h"

#include <cstring>

void probe_isa_pnp(PnpInfo& p, const PciInfo*) { std::memset(&p, 0, sizeof p); }
void show_isa_pnp(const PnpInfo&) {}
void write_isa_pnp(FILE*, const PnpInfo&) {}
