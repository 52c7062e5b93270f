#include "report/report.h"

// The report file, its dialogs and its code page conversion come with the
// report work; until then entry 9 returns to the menu at once.
void write_report(const SysInfo&, const CpuInfo&, const BiosInfo&, const SmbiosInfo&, const PciInfo&,
                  const McaInfo&, const PnpInfo&, const LegacyInfo&) {}
