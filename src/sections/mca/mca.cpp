/*
 * Asks the BIOS through INT 15h whether the machine has a Micro Channel bus, reads the POS bytes
 * slot by slot and prints the result in German. probe_mca fills an McaInfo in stages that build on
 * one another: system configuration, POS base address, then the slots from 1 upward until the BIOS
 * refuses one. A slot has to be in setup while its POS ports are read and has to leave setup
 * afterwards. The output functions stop at the same stages, so fields that were not filled are not
 * shown as readings. Two adapter ids get their POS bytes decoded further.
 */
#include "sections/mca/mca.h"

#include <cstring>

#include "hwdb/db.h"
#include "hwdb/db_status.h"
#include "platform/physmem.h"
#include "platform/realmode.h"
#include "ui/section_out.h"

// ---- BIOS services and POS reads ----------------------------------------------

static void clear_regs(Regs& r) { std::memset(&r, 0, sizeof r); }

// INT 15h with AH=C0h returns the address of the system configuration table in ES:BX. On failure m
// is left as it was, so sysconf_valid keeps the 0 from probe_mca's memset. A return of 1 only
// means that the table was read; the caller still has to test mca_present.
int mca_get_system_config(McaInfo& m) {
    Regs r;
    clear_regs(r);
    set_hi(r.eax, 0xC0);
    int86(0x15, r);
    if (r.cflag || reg_hi(r.eax) != 0x00) return 0;
    // Turns the real-mode address into a linear one: ES=F000h and BX=E6F5h give FE6F5h. The table
    // starts with its own length as a word, so the model byte is at offset 2.
    uint32_t table = (uint32_t)r.es * 16u + reg_x(r.ebx);
    m.sys_model = phys_read_byte(table + 2);
    m.sys_submodel = phys_read_byte(table + 3);
    m.bios_revision = phys_read_byte(table + 4);
    m.feature1 = phys_read_byte(table + 5);
    m.sysconf_valid = 1;
    // Only bit 1 counts: a feature byte of 76h means Micro Channel, 74h does not.
    m.mca_present = (m.feature1 & 0x02) ? 1 : 0;
    return 1;
}

// The BIOS returns the first POS port in DX. pos_base is written only when carry is clear.
int mca_get_pos_base(uint16_t& pos_base) {
    Regs r;
    clear_regs(r);
    set_x(r.eax, 0xC400);
    int86(0x15, r);
    if (r.cflag) return 0;
    pos_base = reg_x(r.edx);
    return 1;
}

// Puts one slot, counted from 1, into setup, so that its POS registers answer at the ports from
// the POS base on. Each call needs a later mca_enable_adapter, also when it fails.
int mca_enable_slot_setup(uint8_t slot) {
    Regs r;
    clear_regs(r);
    set_x(r.eax, 0xC401);
    set_lo(r.ebx, slot);
    int86(0x15, r);
    return r.cflag ? 0 : 1;
}

// Ends setup and returns the adapters to normal operation. It takes no slot number and reports no
// result, so it can also be called when no slot is in setup.
void mca_enable_adapter(void) {
    Regs r;
    clear_regs(r);
    set_x(r.eax, 0xC402);
    int86(0x15, r);
}

// Needs m.pos_base from mca_get_pos_base. s is cleared first, so after a refused slot only
// slot_number is set and readable stays 0.
int mca_read_slot(const McaInfo& m, uint8_t slot, McaSlot& s) {
    std::memset(&s, 0, sizeof s);
    s.slot_number = slot;
    if (!mca_enable_slot_setup(slot)) {
        // Setup is ended on the failure path too, so that no slot stays in it whatever the BIOS
        // did before it reported the error.
        mca_enable_adapter();
        return 0;
    }
    s.readable = 1;
    // All slots share the same eight ports, 0100h to 0107h for a base of 0100h; which adapter
    // answers depends on the slot now in setup.
    for (uint16_t n = 0; n < 8; n++) s.pos[n] = port_read_byte((uint16_t)(m.pos_base + n));
    // The low byte comes first: POS 0 = FFh and POS 1 = DDh give DDFFh.
    s.adapter_id = (uint16_t)(s.pos[1] * 256u + s.pos[0]);
    // An id of FFFFh stands for an empty slot. The slot still counts as readable and the function
    // returns 1, so the scan goes on past gaps between adapters.
    s.adapter_present = s.adapter_id != 0xFFFFu ? 1 : 0;
    // This has to follow the last POS read, because the ports no longer show this slot's registers
    // once setup has ended.
    mca_enable_adapter();
    return 1;
}

// Each early return leaves the later fields at 0, and out_mca relies on that to tell how far the
// probe came.
void probe_mca(McaInfo& m) {
    std::memset(&m, 0, sizeof m);
    if (!mca_get_system_config(m)) return;
    if (!m.mca_present) return;
    if (!mca_get_pos_base(m.pos_base)) return;
    m.pos_bios_ok = 1;
    // Makes sure that no slot is in setup when the scan begins.
    mca_enable_adapter();
    for (uint16_t slot = 1; slot <= MCA_MAX_SLOTS; slot++) {
        McaSlot& s = m.slots[slot - 1];
        // The first refused slot ends the scan. Since nothing after it is read, readable_slots is
        // also the number of usable entries at the start of m.slots.
        if (!mca_read_slot(m, (uint8_t)slot, s)) break;
        m.readable_slots++;
        if (s.adapter_present) m.adapters_found++;
    }
    mca_enable_adapter();
}

// ---- adapter names ----------------------------------------------------------

struct McaAdapterName {
    uint16_t id;
    const char* name;
};

// Searched from top to bottom by mca_adapter_name, where the first match wins. Different ids may
// carry the same name.
static const McaAdapterName ADAPTERS[] = {
    {0x0F1F, "Adaptec AHA-1640 SCSI Host Adapter"},
    {0x5084, "Creative Labs Sound Blaster MCV"},
    {0x5103, "Creative Labs Sound Blaster Pro MCV CT5330"},
    {0x60E9, "IBM SCSI-2 Adapter"},
    {0x627C, "3Com 3C529 Network Adapter"},
    {0x627D, "3Com 3C529-TP Network Adapter"},
    {0x628B, "Intel EtherExpress MC Network Adapter"},
    {0x628D, "Digital Ethernet Micro Channel Adapter"},
    {0x6FC0, "WD EtherCard PLUS/A (WD8003E/A or WD8003ET/A)"},
    {0x6FC1, "Western Digital WD8003ST StarLAN Adapter"},
    {0x6FC2, "WD EtherCard PLUS 10T (WD8003W)"},
    {0x83FF, "IBM PS/2 SCSI Adapter with Cache"},
    {0x8EF4, "IBM FDDI Network Adapter"},
    {0x8EF5, "IBM Ethernet Busmaster Adapter"},
    {0x8EFC, "IBM PS/2 SCSI-2 F/W Adapter"},
    {0x8EFE, "IBM PS/2 SCSI Adapter without Cache"},
    {0x8EFF, "IBM PS/2 SCSI Adapter with Cache"},
    {0x8FD9, "IBM XGA Video Adapter"},
    {0x8FDA, "IBM XGA-2 Display Adapter"},
    {0x8FDB, "IBM XGA Display Adapter"},
    {0xDDFF, "IBM ESDI Fixed Disk Controller"},
    {0xDF9F, "IBM Integrated Enhanced ESDI Controller"},
    {0xDFBF, "IBM 6157 Streaming Tape Adapter"},
    {0xDFFA, "IBM 1.2MB 5.25-inch Diskette Drive Adapter"},
    {0xDFFD, "IBM ST506 Fixed Disk Controller"},
    {0xE000, "IBM Token-Ring Network Adapter/A"},
    {0xE001, "IBM 16/4Mb Token Ring Adapter/A"},
    {0xEF7F, "IBM 8514/A Display Adapter"},
    {0xEFD4, "IBM PS/2 Adapter/A for Ethernet Networks"},
    {0xEFD5, "IBM PS/2 Adapter/A for Ethernet Networks"},
    {0xEFE5, "IBM PS/2 Adapter/A for Ethernet Networks"},
    {0xFCF0, "AT+C Serial/Parallel Adapter"},
    {0xFCFF, "IBM 2-8MB 80386 Memory Expansion Option"},
};

// Static, because mca_adapter_name returns a pointer to it that has to outlive the call.
static char g_mca_db_value[160];

// The result is never null: an id found in neither source gets a fixed text.
const char* mca_adapter_name(uint16_t adapter_id) {
    for (const McaAdapterName& e : ADAPTERS) {
        if (e.id == adapter_id) return e.name;
    }
    if (db_lookup_hex("MCA.DAT", adapter_id, g_mca_db_value, sizeof g_mca_db_value)) return g_mca_db_value;
    return "Unbekannter MCA-Adapter";
}

// ---- POS decoders -----------------------------------------------------------

uint16_t mca_esdi_arb_level(const McaSlot& s) { return (uint16_t)((s.pos[2] >> 2) & 0x0F); }

// Bits 4 and 5 of POS 3 select the burst length, so 20h gives 2, a 16-word burst. The mask leaves
// only 0 to 3, which makes the default case the value 3.
const char* mca_esdi_burst_text(const McaSlot& s) {
    switch ((s.pos[3] >> 4) & 0x03) {
        case 0: return "Deaktiviert";
        case 1: return "8-Wort-Burst";
        case 2: return "16-Wort-Burst";
        default: return "24-Wort-Burst";
    }
}

// Bit 6 lies just above the arbitration level in bits 2 to 5 of the same byte: 4Dh means level 3
// with fairness on.
const char* mca_esdi_fairness_text(const McaSlot& s) { return (s.pos[2] & 0x40) ? "Ein" : "Aus"; }

// Bits 1 to 4 pick one of 16 windows of 32 ports, from 200h to 3E0h. A POS 2 value of 07h gives 3
// and so 260h.
uint16_t mca_ether_io_base(const McaSlot& s) { return (uint16_t)(0x200u + ((s.pos[2] >> 1) & 0x0Fu) * 0x20u); }

// Bit 0 is masked off, so C2h and C3h both give C0000h. In the known codes bit 1 is set and the
// upper six bits are the top of the address; other values return 0.
uint32_t mca_ether_shared_ram(const McaSlot& s) {
    switch (s.pos[3] & 0xFE) {
        case 0xC2: return 0xC0000ul;
        case 0xC6: return 0xC4000ul;
        case 0xCA: return 0xC8000ul;
        case 0xCE: return 0xCC000ul;
        case 0xD2: return 0xD0000ul;
        case 0xD6: return 0xD4000ul;
        case 0xDA: return 0xD8000ul;
        case 0xDE: return 0xDC000ul;
        default: return 0;
    }
}

// The two-bit mask keeps the index inside the table: a POS 5 value of 02h gives IRQ 10.
uint16_t mca_ether_irq(const McaSlot& s) {
    static const uint16_t irqs[4] = {3, 4, 10, 15};
    return irqs[s.pos[5] & 0x03];
}

// One known value of POS byte 4 and the ROM range it selects, with the size in bytes.
struct EtherRom {
    uint8_t code;
    uint32_t start;
    uint32_t size;
};

// The upper six bits of a code give the start address, the lower two the size: 0 is 16 KB, 1 is 32
// KB and 3 is 64 KB. A new entry has to keep 2 out of the lower bits, because mca_ether_bios_rom
// takes that as disabled before it searches here.
static const EtherRom ETHER_ROMS[] = {
    {0xC0, 0xC0000ul, 16384}, {0xC1, 0xC0000ul, 32768}, {0xC3, 0xC0000ul, 65536}, {0xC4, 0xC4000ul, 16384},
    {0xC8, 0xC8000ul, 16384}, {0xC9, 0xC8000ul, 32768}, {0xCC, 0xCC000ul, 16384}, {0xD0, 0xD0000ul, 16384},
    {0xD1, 0xD0000ul, 32768}, {0xD3, 0xD0000ul, 65536}, {0xD4, 0xD4000ul, 16384}, {0xD8, 0xD8000ul, 16384},
    {0xD9, 0xD8000ul, 32768}, {0xDC, 0xDC000ul, 16384},
};

// Both pointers must be valid, since they are set to 0 before the first test and stay 0 unless the
// result is 1.
int mca_ether_bios_rom(const McaSlot& s, uint32_t* start, uint32_t* size) {
    *start = 0;
    *size = 0;
    // The address bits do not matter here, so C2h returns 0. C5h passes this test but has no table
    // entry and returns -1.
    if ((s.pos[4] & 0x03) == 0x02) return 0;
    for (const EtherRom& e : ETHER_ROMS) {
        if (e.code == s.pos[4]) {
            *start = e.start;
            *size = e.size;
            return 1;
        }
    }
    return -1;
}

// ---- output -----------------------------------------------------------------

// An adapter's own block: its title over 58 hyphens, both indented like the slot's lines.
static void adapter_heading(FILE* f, const char* ind, const char* title) {
    section_printf(f, "%s%s\n%s----------------------------------------------------------\n", ind, title, ind);
}

// One slot's lines; the screen indents them by two blanks, the report by one.
// `f` null means the page.
static void out_slot(FILE* f, const McaSlot& s) {
    const char* ind = f ? " " : "  ";
    section_printf(f, "\nSteckplatz %u\n", s.slot_number);
    // Leaves before the name lookup, so FFFFh is never searched for in the table or in MCA.DAT.
    if (!s.adapter_present) {
        section_printf(f, "%sAdapter ID       : FFFFh\n", ind);
        section_printf(f, "%sStatus           : Leer\n", ind);
        return;
    }
    section_printf(f, "%sAdapter ID       : %04Xh\n", ind, s.adapter_id);
    section_printf(f, "%sAdapter          : %s\n", ind, mca_adapter_name(s.adapter_id));
    section_printf(f, "%sPOS-Register     : ", ind);
    // The first byte is printed without a leading blank because the label already ends in one.
    for (int i = 0; i < 8; i++) section_printf(f, i ? " %02X" : "%02X", s.pos[i]);
    section_printf(f, "\n");
    // Bit 0 of POS 2 is the card enable bit of the Micro Channel architecture, so this line holds
    // for adapters without a decoder as well.
    section_printf(f, "%sAdapter aktiv    : %s\n", ind, (s.pos[2] & 0x01) ? "Aktiviert" : "Deaktiviert");

    // The port range and the IRQ in this block are fixed texts; only the last three values come
    // from the POS bytes.
    if (s.adapter_id == 0xDDFF) {
        section_printf(f, "\n");
        adapter_heading(f, ind, "ESDI-KONFIGURATION");
        section_printf(f, "%sE/A-Bereich       : 3510h-3517h\n", ind);
        section_printf(f, "%sIRQ               : 14\n", ind);
        section_printf(f, "%sDMA-Arbitrierung  : Stufe %u\n", ind, mca_esdi_arb_level(s));
        section_printf(f, "%sDMA-Burst-L\x84nge   : %s\n", ind, mca_esdi_burst_text(s));
        section_printf(f, "%sFairness-Modus    : %s\n", ind, mca_esdi_fairness_text(s));
    } else if (s.adapter_id == 0x6FC0) {
        uint16_t io = mca_ether_io_base(s);
        uint32_t ram = mca_ether_shared_ram(s);
        uint32_t rom_start = 0, rom_size = 0;
        int rom = mca_ether_bios_rom(s, &rom_start, &rom_size);
        uint16_t irq = mca_ether_irq(s);
        section_printf(f, "\n");
        adapter_heading(f, ind, "ETHERNET-KONFIGURATION");
        // A window is 32 ports long, so a base of 0260h is shown as 0260h-027Fh.
        section_printf(f, "%sE/A-Bereich       : %04Xh-%04Xh\n", ind, io, (unsigned)(io + 0x1Fu));
        // 0 is the decoder's mark for an unknown code. A known start gets a fixed length of 16 KB:
        // C8000h ends at CBFFFh.
        if (ram)
            section_printf(f, "%sGemeinsamer RAM   : %05lXh-%05lXh (16 KB)\n", ind, (unsigned long)ram,
                    (unsigned long)(ram + 0x3FFFu));
        else
            section_printf(f, "%sGemeinsamer RAM   : Unbekannt\n", ind);
        // rom_start and rom_size are meaningful only when rom is 1. Code C9h then gives
        // C8000h-CFFFFh (32 KB).
        if (rom == 0)
            section_printf(f, "%sBIOS ROM          : Deaktiviert\n", ind);
        else if (rom == 1)
            section_printf(f, "%sBIOS ROM          : %05lXh-%05lXh (%lu KB)\n", ind, (unsigned long)rom_start,
                    (unsigned long)(rom_start + rom_size - 1u), (unsigned long)(rom_size / 1024u));
        else
            section_printf(f, "%sBIOS ROM          : Unbekannt\n", ind);
        section_printf(f, "%sIRQ               : %u\n", ind, irq);
    }
}

// Identical on the screen and in the report but for the heading.
static void out_mca(FILE* f, const McaInfo& m) {
    section_heading(f, "MICRO-CHANNEL-ARCHITEKTUR", "MICRO-CHANNEL-ARCHITEKTUR");
    // Without a configuration table the model bytes are zeros from the memset, and printing them
    // would look like a reading.
    if (!m.sysconf_valid) {
        // The text uses the DOS code page: \x81 is the u umlaut and \x84 the a umlaut.
        section_printf(f, "Systemkonfig.-BIOS : Nicht unterst\x81tzt\n");
        section_printf(f, "MCA               : Nicht erkannt\n\n");
        return;
    }
    section_printf(f, "BIOS-Modell       : %02Xh\n", m.sys_model);
    section_printf(f, "BIOS-Untermodell  : %02Xh\n", m.sys_submodel);
    section_printf(f, "BIOS Revision     : %02Xh\n", m.bios_revision);
    section_printf(f, "Merkmalsbyte 1    : %02Xh\n", m.feature1);
    section_printf(f, "MCA               : %s\n", m.mca_present ? "Vorhanden" : "Nicht erkannt");
    if (!m.mca_present) {
        section_printf(f, "\n");
        return;
    }
    section_printf(f, "POS-BIOS-Zugriff  : %s\n", m.pos_bios_ok ? "Verf\x81gbar" : "Nicht verf\x81gbar");
    if (!m.pos_bios_ok) {
        section_printf(f, "\n");
        return;
    }
    section_printf(f, "POS-Basisadresse  : %04Xh\n", m.pos_base);
    section_printf(f, "Lesbare Steckpl\x84tze : %u\n", m.readable_slots);
    section_printf(f, "Gefundene Adapter : %u\n", m.adapters_found);
    section_printf(f, "Adapter-Datenbank : %s\n", db_status_text("MCA.DAT", "Intern + MCA.DAT"));
    section_printf(f, "\n");
    section_subheading(f, "MCA-ADAPTER");
    // probe_mca never counts beyond MCA_MAX_SLOTS; the limit keeps the loop inside slots for an
    // McaInfo that was filled in another way.
    uint16_t n = m.readable_slots <= MCA_MAX_SLOTS ? m.readable_slots : MCA_MAX_SLOTS;
    for (uint16_t i = 0; i < n; i++) out_slot(f, m.slots[i]);
    section_printf(f, "\nHINWEIS: POS-Register wurden nur gelesen.\n");
    section_printf(f, "      Es wurden keine MCA-Konfigurationswerte ge\x84ndert.\n\n");
}

void show_mca_slot(const McaSlot& s) { out_slot(nullptr, s); }
void write_mca_slot(FILE* f, const McaSlot& s) { out_slot(f, s); }

void show_mca(const McaInfo& m) { out_mca(nullptr, m); }
void write_mca(FILE* f, const McaInfo& m) { out_mca(f, m); }
