// The BIOS segment F0000h-FFFFFh of the running machine.
//
// When /dev/mem gave a legacy BIOS image, the real segment is used as it is:
// ROM image, date stamp, model byte and whatever structures the firmware left
// there, the system configuration table included. Otherwise (no /dev/mem, or
// the erased flash of UEFI firmware), where Linux names the firmware in
// /sys/class/dmi/id, the emulated segment carries what a real-mode program
// identifies a BIOS by:
// the vendor name and version text, the date stamp at FFFF5h (MM/DD/YY) and
// the model byte FCh (AT class) at FFFFEh.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "sources/host/host.h"
#include "platform/pcdata.h"
#include "sources/host/host_bios_area.h"

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

constexpr uint8_t MODEL_AT = 0xFC;
constexpr uint32_t SYSCONF_TABLE = 0xFE6F5;
// Tables written by firmware hold 8 to 10 bytes; a length word above this is
// not one.
constexpr unsigned SYSCONF_MAX_LENGTH = 0x20;

bool digits(const std::string& s, size_t at, size_t n) {
    for (size_t i = at; i < at + n; i++) {
        if (i >= s.size() || !std::isdigit((unsigned char)s[i])) return false;
    }
    return true;
}

// "MM/DD/YYYY" or "MM/DD/YY" as the ROM's "MM/DD/YY"; "" for any other form.
std::string date_stamp(const std::string& d) {
    if (d.size() < 8 || !digits(d, 0, 2) || d[2] != '/' || !digits(d, 3, 2) || d[5] != '/') return "";
    if (d.size() == 10 && digits(d, 6, 4)) return d.substr(0, 6) + d.substr(8, 2);
    if (d.size() == 8 && digits(d, 6, 2)) return d;
    return "";
}

// A system configuration table as firmware writes it: a length word of 8 to
// a few dozen bytes, then the model byte of FFFFEh (neither 00h nor FFh), and
// not all FFh: erased flash on UEFI machines reads FFh throughout.
bool plausible_sysconf_table(const std::vector<uint8_t>& rom, uint32_t t) {
    const unsigned length = le16(&rom[t]);
    if (length < 8 || length > SYSCONF_MAX_LENGTH || t + 2 + length > rom.size()) return false;
    const uint8_t model = rom[t + 2];
    if (model == 0x00 || model == 0xFF || model != rom[PC_BIOS_MODEL_BYTE - PC_BIOS_SEGMENT]) return false;
    for (unsigned i = 0; i < 2 + length; i++) {
        if (rom[t + i] != 0xFF) return true;
    }
    return false;
}

}  // namespace

// The real segment, and INT 15h AH=C0h answered from its system
// configuration table where compatible BIOSes keep it, F000:E6F5h, when that
// is plausible; otherwise the call is refused, as a BIOS without it does.
void host_bios_rom(Machine& m, const LowMemory& low) {
    if (!low.rom_read) return;
    std::memcpy(&m.at(PC_BIOS_SEGMENT), low.rom.data(), PC_BIOS_SEGMENT_SIZE);
    m.host_sources["bios"] = "firmware";
    if (plausible_sysconf_table(low.rom, SYSCONF_TABLE - PC_BIOS_SEGMENT)) {
        RegAnswer a;
        a.set(R_EAX, 0xFF00, 0x0000);
        a.set(R_EBX, 0xFFFF, SYSCONF_TABLE & 0xFFFF);
        a.set(R_ES, 0xFFFF, 0xF000);
        m.sysconf.c0 = a;
        m.host_sources["mca"] = "firmware";
    }
}

void host_bios_identification(Machine& m, const HostFs& fs, const LowMemory& low) {
    if (low.rom_read || !fs.exists("/sys/class/dmi/id/bios_vendor")) return;
    std::vector<uint8_t> text;
    for (const char* name : {"bios_vendor", "bios_version"}) {
        const std::string s = fs.read_line(std::string("/sys/class/dmi/id/") + name);
        text.insert(text.end(), s.begin(), s.end());
        text.push_back(0);
    }
    if (uint32_t at = free_paragraph(m, (uint32_t)text.size())) put_bytes(m, at, text);
    const std::string date = date_stamp(fs.read_line("/sys/class/dmi/id/bios_date"));
    put_bytes(m, PC_BIOS_DATE_STAMP, std::vector<uint8_t>(date.begin(), date.end()));
    m.at(PC_BIOS_MODEL_BYTE) = MODEL_AT;
    m.host_sources["bios"] = "dmi_id";
}

}  // namespace host
