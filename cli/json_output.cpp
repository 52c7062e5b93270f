/*
 * Turns one filled Snapshot into a JSON text for scripts, adding where and when the run took place
 * and which name databases were usable. json_document drives it: it takes the RunInfo that
 * this_run built earlier, has one builder per record turn plain structs into JSON objects, then
 * serialises the tree. Nothing is probed again, but the builders call the same name lookups as the
 * pages, so those must work at that moment. Program text is code page 850 and passes through
 * text() on its way in. Keys keep insertion order, so the order of the statements is the order of
 * the document.
 */
#include "json_output.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "snapshot/snapshot.h"
#include "emu/cp850.h"
#include "hwdb/db.h"
#include "platform/dosfile.h"
#include "version/version.h"

namespace cli {

namespace {

// Objects and arrays are made as such before anything goes in: a null value
// the library turns into one on first use keeps the new type without its
// storage when that allocation fails, and then crashes when destroyed.
using Json = nlohmann::ordered_json;

// Shared by oversized_databases and the "databases" object, so the warning and the document speak
// of the same names. The names also serve as JSON keys there, in this order.
const char* const DATABASE_NAMES[] = {"BIOS.DAT", "CPU.DAT", "PCI.DAT", "PNP.DAT", "MCA.DAT"};

// A text of the program (code page 850, NUL-terminated within its field) as
// UTF-8; control bytes stay what they are, and the JSON writer escapes them.
std::string text(const char* s, size_t field_size) {
    // The scan ends at the first NUL or at field_size, whichever comes first, so leftover bytes
    // behind the terminator never reach the conversion.
    size_t n = 0;
    while (n < field_size && s[n]) n++;
    return emu::cp850_to_utf8(s, n);
}
template <size_t N>
std::string text(const char (&field)[N]) {
    return text(field, N);
}
// A null pointer gives an empty string. Passed on to or_null, that stays "" and does not become
// null, because only the placeholder itself does.
std::string text(const char* s) { return s ? text(s, std::strlen(s)) : std::string(); }

// The records keep yes/no values as integers; this makes them JSON true or false, where a plain
// assignment would write 0 or 1.
bool flag(uint16_t v) { return v != 0; }

// The placeholder the pages print for a value nobody reported is null here:
// a script tests for absence, not for a German phrase.
// The placeholder is the program's code page 850 text, as the field.
Json or_null(const std::string& value, const char* placeholder) {
    // Both sides are UTF-8 by now, so a placeholder with an umlaut matches as well. The whole text
    // must be equal: with "Unbekannt" as placeholder, "Unbekannter Hersteller" would go out as an
    // ordinary string, so each caller has to pass the exact phrase its field or lookup uses.
    return value == text(placeholder) ? Json(nullptr) : Json(value);
}
template <size_t N>
Json text_or_null(const char (&field)[N], const char* placeholder) {
    return or_null(text(field), placeholder);
}
Json text_or_null(const char* s, const char* placeholder) { return or_null(text(s), placeholder); }

// 0 stands for "not reported" in these fields.
Json number_or_null(uint32_t v) { return v ? Json(v) : Json(nullptr); }

// Identifiers as lspci -n and pci.ids write them: lower-case hex, fixed width.
std::string hex(uint32_t v, int digits) {
    // digits is a minimum width filled with zeros: hex(0x1, 2) gives "01" and hex(0x8086, 4) gives
    // "8086". A larger value is widened, not cut; 32 bits need at most eight digits, which fits
    // the buffer at the widths used here.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*x", digits, (unsigned)v);
    return buf;
}

// These two must stay byte for byte what the program puts into the fields. If one side changes
// alone, the phrase appears in the document as if it were a reported value.
const char NOT_REPORTED[] = "Nicht gemeldet";
const char UNKNOWN[] = "Unbekannt";

Json system_json(const SysInfo& s) {
    Json j = Json::object();
    j["dos_major"] = s.dos_major;
    j["dos_minor"] = s.dos_minor;
    j["conv_kb"] = s.conv_kb;
    j["ext_kb"] = s.ext_kb;
    j["ext_reported"] = flag(s.ext_reported);
    j["xms_present"] = flag(s.xms_present);
    j["xms_version"] = s.xms_version;
    j["xms_revision"] = s.xms_revision;
    j["hma_exists"] = flag(s.hma_exists);
    j["xms_largest_kb"] = s.xms_largest_kb;
    j["xms_free_kb"] = s.xms_free_kb;
    j["xms_error"] = s.xms_error;
    j["xms_free_ok"] = flag(s.xms_free_ok);
    // Worked out from the record at this point instead of being read from a field. The cast only
    // fits the result to flag's parameter.
    j["memory_hint"] = flag((uint16_t)memory_hint_holds(s));
    return j;
}

// has_cpuid also decides which function supplies the name at the end: the family lookup with
// CPUID, the legacy one without.
Json cpu_json(const CpuInfo& c) {
    Json j = Json::object();
    j["cpu_mhz"] = number_or_null(c.cpu_mhz);
    j["has_cpuid"] = flag(c.has_cpuid);
    j["vendor"] = text_or_null(c.vendor, UNKNOWN);
    j["brand"] = text_or_null(c.brand, NOT_REPORTED);
    j["family"] = c.family;
    j["model"] = c.model;
    j["stepping"] = c.stepping;
    j["fpu_present"] = flag(c.fpu_present);
    j["cpu_class"] = c.cpu_class;
    j["bios_fpu"] = flag(c.bios_fpu);
    // The name the processor page prints as "Prozessor".
    j["name"] = text(c.has_cpuid ? cpu_family_name(c) : cpu_legacy_name(c));
    return j;
}

Json bios_json(const BiosInfo& b) {
    Json j = Json::object();
    j["vendor"] = text_or_null(b.vendor, UNKNOWN);
    // The date text is read only when it was found valid; otherwise the key is still there with
    // null, so the set of keys does not depend on the machine.
    j["date"] = b.date_valid ? Json(text(b.date)) : Json(nullptr);
    j["model_byte"] = b.model_byte;
    j["signature_found"] = flag(b.signature_found);
    j["date_valid"] = flag(b.date_valid);
    j["db_hit"] = flag(b.db_hit);
    j["db_text"] = b.db_hit ? Json(text(b.db_text)) : Json(nullptr);
    return j;
}

// The keys are written even when present is false. A reader should look at present and
// table_accessible before using the plain numbers, which are not turned into null.
Json smbios_json(const SmbiosInfo& s) {
    Json j = Json::object();
    j["cpu_mhz"] = number_or_null(s.cpu_mhz);
    j["present"] = flag(s.present);
    j["table_accessible"] = flag(s.table_accessible);
    j["version_major"] = s.version_major;
    j["version_minor"] = s.version_minor;
    j["table_address"] = s.table_address;
    j["table_length"] = s.table_length;
    j["structure_count"] = s.structure_count;
    j["bios_vendor"] = text_or_null(s.bios_vendor, NOT_REPORTED);
    j["bios_version"] = text_or_null(s.bios_version, NOT_REPORTED);
    j["bios_date"] = text_or_null(s.bios_date, NOT_REPORTED);
    j["system_manufacturer"] = text_or_null(s.system_manufacturer, NOT_REPORTED);
    j["system_product"] = text_or_null(s.system_product, NOT_REPORTED);
    j["system_version"] = text_or_null(s.system_version, NOT_REPORTED);
    j["board_manufacturer"] = text_or_null(s.board_manufacturer, NOT_REPORTED);
    j["board_product"] = text_or_null(s.board_product, NOT_REPORTED);
    j["board_version"] = text_or_null(s.board_version, NOT_REPORTED);
    j["chassis_manufacturer"] = text_or_null(s.chassis_manufacturer, NOT_REPORTED);
    j["chassis_version"] = text_or_null(s.chassis_version, NOT_REPORTED);
    j["chassis_type"] = s.chassis_type;
    // The number above keeps the raw type; this adds the program's wording for it.
    j["chassis_type_name"] = text(chassis_type_name(s.chassis_type));
    return j;
}

Json pci_json(const PciInfo& p) {
    Json j = Json::object();
    j["bios_present"] = flag(p.bios_present);
    j["bios_version"] = p.bios_version;
    j["hw_mechanism"] = p.hw_mechanism;
    j["last_bus"] = p.last_bus;
    // The count goes out as the record holds it, while the array below is capped, so the array can
    // be shorter than this number.
    j["device_count"] = p.device_count;
    j["list_truncated"] = flag(p.list_truncated);
    j["isa_bridge_found"] = flag(p.isa_bridge_found);
    Json devices = Json::array();
    // devices has room for PCI_MAX_DEVICES entries. Capping the count here keeps the loop inside
    // the array whatever device_count says.
    uint16_t count = p.device_count <= PCI_MAX_DEVICES ? p.device_count : PCI_MAX_DEVICES;
    for (uint16_t i = 0; i < count; i++) {
        const PciDevice& d = p.devices[i];
        Json e = Json::object();
        char slot[16];
        // Bus and device are hex, the function is decimal: bus 0, device 31, function 3 gives
        // "00:1f.3".
        std::snprintf(slot, sizeof slot, "%02x:%02x.%u", (unsigned)d.bus, (unsigned)d.device, (unsigned)d.function);
        e["slot"] = slot;
        e["bus"] = d.bus;
        e["device"] = d.device;
        e["function"] = d.function;
        e["vendor_id"] = hex(d.vendor_id, 4);
        e["device_id"] = hex(d.device_id, 4);
        // Without a valid subsystem the IDs are null, so that leftover field contents do not look
        // like real IDs such as "0000".
        e["subsys_vendor_id"] = d.subsys_valid ? Json(hex(d.subsys_vendor_id, 4)) : Json(nullptr);
        e["subsys_id"] = d.subsys_valid ? Json(hex(d.subsys_id, 4)) : Json(nullptr);
        e["subsys_valid"] = flag(d.subsys_valid);
        e["revision"] = hex(d.revision, 2);
        e["prog_if"] = hex(d.prog_if, 2);
        e["subclass"] = hex(d.subclass, 2);
        e["class_code"] = hex(d.class_code, 2);
        e["header_type"] = d.header_type;
        e["irq_line"] = d.irq_line;
        e["irq_pin"] = d.irq_pin;
        e["bar_count"] = d.bar_count;
        Json bars = Json::array();
        // Stops at whichever is smaller, the device's own count or the size of the bars array.
        for (uint16_t b = 0; b < d.bar_count && b < PCI_MAX_BARS; b++) {
            const PciBar& bar = d.bars[b];
            Json jb = Json::object();
            // A slot without a BAR (or the upper half of a 64-bit one) has
            // no kind and no address.
            const bool valid = flag(bar.valid), memory = valid && !bar.is_io;
            jb["valid"] = valid;
            jb["is_io"] = valid ? Json(flag(bar.is_io)) : Json(nullptr);
            // Three outcomes: a memory BAR reports its flag, an I/O BAR is plainly false because
            // the property does not apply to it, and an empty slot is null. prefetchable follows
            // the same pattern.
            jb["is_64bit"] = memory ? Json(flag(bar.is_64bit)) : valid ? Json(false) : Json(nullptr);
            jb["prefetchable"] = memory ? Json(flag(bar.prefetchable)) : valid ? Json(false) : Json(nullptr);
            // Both halves are joined only for a 64-bit memory BAR. The cast comes before the shift
            // because moving by 32 bits needs a 64-bit operand: base_high 1 and base 0x80000000
            // give 0x180000000, written as 6442450944.
            jb["address"] = !valid ? Json(nullptr)
                            : bar.is_64bit && !bar.is_io ? Json((uint64_t)bar.base_high << 32 | bar.base)
                                                         : Json(bar.base);
            bars.push_back(jb);
        }
        e["bars"] = bars;
        // Each lookup may reuse the previous one's buffer: copy at once.
        // Null where neither a database nor the built-in tables know the
        // function (the page prints its fallback text there).
        e["vendor_name"] = text_or_null(pci_vendor_name(d.vendor_id), "Unbekannter Hersteller");
        // \x84 is the a-umlaut in code page 850. A hex escape takes in every hex digit that
        // follows, so it ends here only because "t" is not one; before a letter from a to f the
        // literal would have to be split.
        e["device_name"] = text_or_null(pci_device_name(d.vendor_id, d.device_id), "Unbekanntes Ger\x84t");
        e["device_type"] = text_or_null(pci_device_type(d.vendor_id, d.device_id), UNKNOWN);
        e["description"] = text_or_null(pci_device_description(d.vendor_id, d.device_id),
                                        "Keine Datenbankinformationen verf\x81gbar.");
        // Plain text(), with no placeholder compared: whatever wording the lookup gives for the
        // class stays a string.
        e["class_name"] = text(pci_class_name(d.class_code, d.subclass, d.prog_if));
        devices.push_back(e);
    }
    j["devices"] = devices;
    return j;
}

Json pnp_json(const PnpInfo& p) {
    Json j = Json::object();
    j["isa_compatible"] = flag(p.isa_compatible);
    j["isa_bridge_evidence"] = flag(p.isa_bridge_evidence);
    j["pnp_present"] = flag(p.pnp_present);
    j["version_major"] = p.version_major;
    j["version_minor"] = p.version_minor;
    j["event_mode"] = p.event_mode;
    // Codes are written twice, as the number for scripts and as the text the program has for it;
    // node_api_status is handled alike.
    j["event_mode_text"] = text(pnp_event_mode_text(p.event_mode));
    j["rm_entry_offset"] = p.rm_entry_offset;
    j["rm_entry_segment"] = p.rm_entry_segment;
    j["rm_data_segment"] = p.rm_data_segment;
    j["header_address"] = p.header_address;
    j["node_api_ok"] = flag(p.node_api_ok);
    j["node_api_status"] = p.node_api_status;
    j["node_api_status_text"] = text(pnp_status_text(p.node_api_status));
    j["nodes_reported"] = p.nodes_reported;
    j["max_node_size"] = p.max_node_size;
    j["nodes_captured"] = p.nodes_captured;
    j["node_list_limited"] = flag(p.node_list_limited);
    j["node_buffer_too_small"] = flag(p.node_buffer_too_small);
    j["last_node_status"] = p.last_node_status;
    Json nodes = Json::array();
    // The same cap as for the PCI devices: nodes_captured is reported unchanged above, but no more
    // than PNP_MAX_NODES entries are read.
    uint16_t count = p.nodes_captured <= PNP_MAX_NODES ? p.nodes_captured : PNP_MAX_NODES;
    for (uint16_t i = 0; i < count; i++) {
        const PnpNode& n = p.nodes[i];
        Json e = Json::object();
        e["handle"] = n.handle;
        e["node_size"] = n.node_size;
        e["pnp_id"] = text(n.pnp_id);
        e["type_base"] = n.type_base;
        e["type_sub"] = n.type_sub;
        e["type_interface"] = n.type_interface;
        e["attributes"] = n.attributes;
        // A braced list of key/value pairs becomes one object, appended as one element. The fields
        // are named one by one because the library knows nothing of the program's structs.
        Json io = Json::array();
        for (uint16_t k = 0; k < n.io_count && k < PNP_MAX_IO; k++)
            io.push_back({{"port_base", n.io[k].port_base}, {"port_count", n.io[k].port_count}, {"fixed", flag(n.io[k].fixed)}});
        e["io"] = io;
        Json irq = Json::array();
        // The masks go out as numbers and are not expanded into lists of lines; the DMA masks
        // below are treated the same way.
        for (uint16_t k = 0; k < n.irq_count && k < PNP_MAX_IRQ; k++) irq.push_back(n.irq_masks[k]);
        e["irq_masks"] = irq;
        Json dma = Json::array();
        for (uint16_t k = 0; k < n.dma_count && k < PNP_MAX_DMA; k++) dma.push_back(n.dma_masks[k]);
        e["dma_masks"] = dma;
        Json mem = Json::array();
        for (uint16_t k = 0; k < n.mem_count && k < PNP_MAX_MEM; k++)
            mem.push_back({{"mem_base", n.mem[k].mem_base}, {"mem_length", n.mem[k].mem_length},
                           {"is_32bit", flag(n.mem[k].is_32bit)}, {"fixed", flag(n.mem[k].fixed)}});
        e["mem"] = mem;
        e["resources_truncated"] = flag(n.resources_truncated);
        e["device_name"] = text_or_null(pnp_device_name(n.pnp_id), "Unbekanntes / herstellerspezifisches Ger\x84t");
        e["type_name"] = text(pnp_type_name(n.type_base));
        nodes.push_back(e);
    }
    j["nodes"] = nodes;
    return j;
}

Json legacy_json(const LegacyInfo& l) {
    Json j = Json::object();
    // Every slot is written, whatever com_count and lpt_count say, so a port's position in the
    // array stays its index in the record.
    j["com_ports"] = Json::array({l.com_ports[0], l.com_ports[1], l.com_ports[2], l.com_ports[3]});
    j["lpt_ports"] = Json::array({l.lpt_ports[0], l.lpt_ports[1], l.lpt_ports[2]});
    j["com_count"] = l.com_count;
    j["lpt_count"] = l.lpt_count;
    j["equipment_word"] = l.equipment_word;
    j["base_memory_kb"] = l.base_memory_kb;
    j["bda_40_0e"] = l.bda_40_0e;
    j["ebda_valid"] = flag(l.ebda_valid);
    j["ebda_segment"] = l.ebda_segment;
    j["lpt4_present"] = flag(l.lpt4_present);
    j["lpt4_port"] = l.lpt4_port;
    j["keyboard_flags"] = l.keyboard_flags;
    j["video_mode"] = l.video_mode;
    j["text_columns"] = l.text_columns;
    j["timer_ticks"] = l.timer_ticks;
    j["hard_disk_count"] = l.hard_disk_count;
    // A port that gave no answer has no value: null, not a stand-in.
    auto port = [&](uint8_t value, uint8_t unread_bit) { return (l.unread_ports & unread_bit) ? Json() : Json(value); };
    // The bit in unread_ports decides, not the value: a port that was read as 0 stays 0, and only
    // one whose bit is set becomes null.
    j["pic_master_imr"] = port(l.pic_master_imr, LEGACY_UNREAD_PIC_MASTER);
    j["pic_slave_imr"] = port(l.pic_slave_imr, LEGACY_UNREAD_PIC_SLAVE);
    j["kbc_status"] = port(l.kbc_status, LEGACY_UNREAD_KBC);
    return j;
}

Json mca_json(const McaInfo& m) {
    Json j = Json::object();
    j["sysconf_valid"] = flag(m.sysconf_valid);
    j["sys_model"] = m.sys_model;
    j["sys_submodel"] = m.sys_submodel;
    j["bios_revision"] = m.bios_revision;
    j["feature1"] = m.feature1;
    j["mca_present"] = flag(m.mca_present);
    j["pos_bios_ok"] = flag(m.pos_bios_ok);
    j["pos_base"] = m.pos_base;
    j["readable_slots"] = m.readable_slots;
    j["adapters_found"] = m.adapters_found;
    Json slots = Json::array();
    // readable_slots is written as it stands; the loop stays within the slots array.
    uint16_t n = m.readable_slots <= MCA_MAX_SLOTS ? m.readable_slots : MCA_MAX_SLOTS;
    for (uint16_t i = 0; i < n; i++) {
        const McaSlot& s = m.slots[i];
        Json e = Json::object();
        e["slot_number"] = s.slot_number;
        e["readable"] = flag(s.readable);
        e["adapter_present"] = flag(s.adapter_present);
        e["adapter_id"] = hex(s.adapter_id, 4);
        // Made an array before the loop appends to it, for the reason given at the Json alias.
        e["pos"] = Json::array();
        for (uint8_t b : s.pos) e["pos"].push_back(b);
        // An empty slot gets null without a lookup. A present adapter that has no known name is
        // null too, so adapter_present is what tells the two apart.
        e["adapter_name"] =
            s.adapter_present ? text_or_null(mca_adapter_name(s.adapter_id), "Unbekannter MCA-Adapter") : Json(nullptr);
        slots.push_back(e);
    }
    j["slots"] = slots;
    return j;
}

}  // namespace

// Only the path that belongs to the chosen source is filled in; the other argument is ignored and
// its field stays empty.
RunInfo this_run(bool host, const std::string& host_root, const std::string& profile_dir) {
    RunInfo r;
    r.host = host;
    r.time = std::time(nullptr);
    // The throwing forms: a failure (out of memory) must not leave a path out.
    if (host) {
        // The array starts zeroed and the call is given one byte less, so the name is terminated
        // even if it was cut. On failure hostname stays empty and is reported as null.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0) r.hostname = name;
        // Made absolute against the current directory, then tidied as text only, without resolving
        // links: from /srv/run, "../tree/./pc" becomes "/srv/tree/pc".
        if (!host_root.empty()) r.host_root = std::filesystem::absolute(host_root).lexically_normal().string();
    } else {
        r.profile = std::filesystem::absolute(profile_dir).lexically_normal().string();
    }
    struct utsname u;
    if (::uname(&u) == 0) r.kernel_release = u.release;
    return r;
}

std::vector<std::string> oversized_databases() {
    std::vector<std::string> names;
    for (const char* name : DATABASE_NAMES) {
        DosFileStatus st;
        // The order matters: st is uninitialised until dos_stat reports success, so its fields may
        // be read only after that test. A database of exactly the limit is not oversized.
        if (dos_stat(name, &st) == DOS_STAT_OK && st.kind == DOS_FILE_REGULAR && st.size > DOS_DB_MAX_FILE_BYTES)
            names.push_back(name);
    }
    return names;
}

namespace {

Json run_json(const RunInfo& r) {
    // Hides the function of the same name on purpose of a different rule: these strings come from
    // the system and the command line, not from code page 850 fields, so they are not converted,
    // and here it is emptiness that means null.
    auto text_or_null = [](const std::string& v) { return v.empty() ? Json(nullptr) : Json(v); };
    Json j = Json::object();
    j["source"] = r.host ? "host" : "profile";
    j["hostname"] = r.host ? text_or_null(r.hostname) : Json(nullptr);
    j["host_root"] = text_or_null(r.host_root);
    j["profile"] = r.host ? Json(nullptr) : Json(r.profile);
    char when[32] = {};
    std::tm tm = {};
    // UTC, as the closing Z says, for example "2001-02-03T04:05:06Z". If the time cannot be broken
    // down, the zeroed buffer leaves an empty string.
    if (::gmtime_r(&r.time, &tm)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    j["time"] = when;
    j["version"] = ORVSCAN_VERSION " " ORVSCAN_EDITION;
    j["kernel_release"] = text_or_null(r.kernel_release);
    // CPUID is asked of the processor this runs on: in host mode (with a
    // copied tree as well) that is the machine's own, never a profile's.
    j["processor_from_this_machine"] = r.host;
    return j;
}

}  // namespace

// host_sources may be null, as it is for a profile; the "host_sources" key is then left out
// altogether instead of being null.
std::string json_document(const Snapshot& s, const RunInfo& run, const std::map<std::string, std::string>* host_sources) {
    Json doc = Json::object();
    doc["format"] = JSON_FORMAT;
    doc["program"] = "orvscan " ORVSCAN_VERSION " " ORVSCAN_EDITION;
    doc["run"] = run_json(run);
    // Asked once before the loop, so each database is not checked for size again for every name.
    const std::vector<std::string> oversized = oversized_databases();
    Json dbs = Json::object();
    for (const char* name : DATABASE_NAMES) {
        Json db = Json::object();
        // found and too_large come from separate checks, so a script can tell a missing database
        // from one that is skipped for its size.
        db["found"] = db_file_exists(name) != 0;
        db["too_large"] = std::find(oversized.begin(), oversized.end(), name) != oversized.end();
        dbs[name] = db;
    }
    doc["databases"] = dbs;
    doc["system"] = system_json(s.sys);
    doc["cpu"] = cpu_json(s.cpu);
    doc["bios"] = bios_json(s.bios);
    doc["smbios"] = smbios_json(s.smbios);
    doc["pci"] = pci_json(s.pci);
    doc["pnp"] = pnp_json(s.pnp);
    doc["legacy"] = legacy_json(s.legacy);
    doc["mca"] = mca_json(s.mca);
    if (host_sources) {
        Json src = Json::object();
        // The fixed list settles both keys and order: a record absent from the map is written as
        // "none", and a map entry with another name does not appear.
        for (const char* record : {"system", "cpu", "bios", "smbios", "pci", "pnp", "legacy", "mca", "ports"}) {
            const auto it = host_sources->find(record);
            src[record] = it != host_sources->end() ? it->second : "none";
        }
        doc["host_sources"] = src;
    }
    // Indented by two spaces. By default dump throws on a string that is not valid UTF-8, which is
    // why code page 850 text has to be converted before it enters the tree.
    std::string raw = doc.dump(2);
    // The writer escapes every control character but DEL; DEL can only stand
    // inside a string, so it is escaped the same way here.
    std::string out;
    // Enough for the usual text without DEL; each DEL grows from one byte to six, and the string
    // then enlarges itself.
    out.reserve(raw.size() + 1);
    for (char c : raw) {
        // Comparing single bytes is enough, since every byte of a multi-byte UTF-8 character is
        // 0x80 or higher and cannot be mistaken for DEL.
        if (c == '\x7F') out += "\\u007f";
        else out += c;
    }
    return out + "\n";
}

}  // namespace cli
