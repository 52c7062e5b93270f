// Menu entry 9: the TXT report.
#pragma once

struct SysInfo;
struct CpuInfo;
struct BiosInfo;
struct SmbiosInfo;
struct PciInfo;
struct McaInfo;
struct PnpInfo;
struct LegacyInfo;

void write_report(const SysInfo& sys, const CpuInfo& cpu, const BiosInfo& bios, const SmbiosInfo& smbios,
                  const PciInfo& pci, const McaInfo& mca, const PnpInfo& pnp, const LegacyInfo& legacy);
