#include "sections/isa_pnp/isa_pnp.h"

#include <cstring>

#include "platform/pcdata.h"
#include "platform/physmem.h"
#include "platform/pnp_layout.h"
#include "platform/realmode.h"
#include "sections/pci/pci.h"

// ---- the PnP BIOS interface ---------------------------------------------------

// The module state lies at the start of the program's data block, because the
// BIOS writes the node count, the node size, the next handle and the node
// through far pointers into it. It keeps the values of the last call.
static const uint16_t ST_ENTRY_OFF = 0x00;     // far pointer to the entry point: offset,
static const uint16_t ST_ENTRY_SEG = 0x02;     // then segment
static const uint16_t ST_SELECTOR = 0x04;      // BIOS selector (real-mode data segment)
static const uint16_t ST_NODE_COUNT = 0x06;    // byte, written by function 00h
static const uint16_t ST_NODE_SIZE = 0x08;     // word, written by function 00h
static const uint16_t ST_HANDLE = 0x0A;        // byte, read and replaced by function 01h
static const uint16_t ST_LAST_STATUS = 0x0C;   // AX after the most recent call
static const uint16_t ST_NODE_BUFFER = 0x10;   // PNP_NODE_BUFFER_SIZE bytes, written by function 01h

// The fetched node, copied out of the data block for decoding; zeroed, it
// also clears the node buffer before each call.
static uint8_t g_node_copy[PNP_NODE_BUFFER_SIZE];

static uint16_t state_segment(void) { return (uint16_t)(dos_data_block() >> 4); }
static uint8_t state_byte(uint16_t off) { return phys_read_byte(dos_data_block() + off); }
static uint16_t state_word(uint16_t off) { return phys_read_word(dos_data_block() + off); }

static void put_state_word(uint16_t off, uint16_t v) {
    uint8_t b[2] = {(uint8_t)(v & 0xFF), (uint8_t)(v >> 8)};
    dos_data_put(off, b, 2);
}

static uint16_t call_bios(const uint16_t* args, uint16_t count) {
    uint16_t ax = far_call_stack(state_word(ST_ENTRY_SEG), state_word(ST_ENTRY_OFF), args, count);
    put_state_word(ST_LAST_STATUS, ax);
    return ax;
}

uint16_t pnp_bios_get_node_count(void) {
    const uint8_t zero[2] = {0, 0};
    dos_data_put(ST_NODE_COUNT, zero, 1);
    dos_data_put(ST_NODE_SIZE, zero, 2);
    uint16_t seg = state_segment();
    const uint16_t args[6] = {0x0000, ST_NODE_COUNT, seg, ST_NODE_SIZE, seg, state_word(ST_SELECTOR)};
    return call_bios(args, 6);
}

uint16_t pnp_bios_get_node(uint8_t handle) {
    dos_data_put(ST_HANDLE, &handle, 1);
    std::memset(g_node_copy, 0, sizeof g_node_copy);
    dos_data_put(ST_NODE_BUFFER, g_node_copy, PNP_NODE_BUFFER_SIZE);
    uint16_t seg = state_segment();
    // control flag 2: the static configuration, the one used at the next boot
    const uint16_t args[7] = {0x0001, ST_HANDLE, seg, ST_NODE_BUFFER, seg, 0x0002, state_word(ST_SELECTOR)};
    return call_bios(args, 7);
}

const char* pnp_status_text(uint16_t code) {
    switch (code) {
        case 0x0000: return "Erfolgreich";
        case 0x007F: return "Nicht statisch gesetzt";
        case 0x0081: return "Unbekannte Funktion";
        case 0x0082: return "Funktion nicht unterst\x81tzt";
        case 0x0083: return "Ung\x81ltige Kennung";
        case 0x0084: return "Ung\x81ltiger Parameter";
        case 0x0085: return "Setzen fehlgeschlagen";
        case 0x0086: return "Keine Ereignisse ausstehend";
        case 0x0087: return "System nicht angedockt";
        case 0x0088: return "Keine ISA-PnP-Karten";
        case 0x008C: return "Puffer zu klein";
        case 0x008F: return "Hardwarefehler";
        default: return "Unbekannter PnP-BIOS-Status";
    }
}

const char* pnp_event_mode_text(uint16_t event_mode) {
    switch (event_mode & 0x03) {
        case 0: return "Nicht unterst\x81tzt";
        case 1: return "Abfragebetrieb";
        case 2: return "Asynchron";
        default: return "Reserviert / unbekannt";
    }
}

// ---- detection and enumeration ----------------------------------------------

// The signature on every paragraph; a candidate is then checked where it lies.
void pnp_find_header(PnpInfo& p) {
    for (uint32_t addr = PC_BIOS_SEGMENT; addr <= PC_BIOS_RESET_ENTRY; addr += 16u) {
        addr = phys_find(addr, PC_BIOS_RESET_ENTRY, 16u, "$PnP", 4);
        if (addr == PHYS_NOT_FOUND) return;
        uint8_t length = phys_read_byte(addr + PNP_HDR_LENGTH);
        if (length < PNP_HDR_MIN_LENGTH) continue;
        if (addr + length > PC_ONE_MB) continue;
        if (!phys_checksum_ok(addr, length)) continue;
        p.pnp_present = 1;
        p.header_address = addr;
        uint8_t version = phys_read_byte(addr + PNP_HDR_VERSION);
        p.version_major = (uint16_t)(version >> 4);
        p.version_minor = (uint16_t)(version & 0x0F);
        p.event_mode = (uint16_t)(phys_read_word(addr + PNP_HDR_CONTROL) & 0x03);
        p.rm_entry_offset = phys_read_word(addr + PNP_HDR_RM_OFFSET);
        p.rm_entry_segment = phys_read_word(addr + PNP_HDR_RM_SEGMENT);
        p.rm_data_segment = phys_read_word(addr + PNP_HDR_RM_DATA_SEGMENT);
        return;
    }
}


void pnp_enumerate_nodes(PnpInfo& p) {
    put_state_word(ST_ENTRY_OFF, p.rm_entry_offset);
    put_state_word(ST_ENTRY_SEG, p.rm_entry_segment);
    put_state_word(ST_SELECTOR, p.rm_data_segment);

    p.node_api_status = pnp_bios_get_node_count();
    if (p.node_api_status != 0) {
        p.node_api_ok = 0;
        return;
    }
    p.node_api_ok = 1;
    p.nodes_reported = state_byte(ST_NODE_COUNT);
    p.max_node_size = state_word(ST_NODE_SIZE);
    if (p.max_node_size > PNP_NODE_BUFFER_SIZE) {
        p.node_buffer_too_small = 1;  // a node is never fetched into a buffer that may be too small
        return;
    }
    if (p.nodes_reported == 0) return;

    // Only FFh, an error, a repeated handle or the list limit end the loop;
    // the reported count does not.
    uint8_t handle = 0;
    for (;;) {
        if (p.nodes_captured >= PNP_MAX_NODES) {
            p.node_list_limited = 1;
            break;
        }
        p.last_node_status = pnp_bios_get_node(handle);
        if (p.last_node_status != 0) break;
        dos_data_get(ST_NODE_BUFFER, g_node_copy, PNP_NODE_BUFFER_SIZE);
        pnp_capture_node(g_node_copy, p.nodes[p.nodes_captured]);
        p.nodes_captured++;
        uint8_t next = state_byte(ST_HANDLE);
        if (next == 0xFF || next == handle) break;
        handle = next;
    }
    if (p.nodes_captured < p.nodes_reported && p.nodes_captured >= PNP_MAX_NODES) p.node_list_limited = 1;
}

void probe_isa_pnp(PnpInfo& p, const PciInfo* pci) {
    std::memset(&p, 0, sizeof p);
    // A PCI-to-ISA bridge is the only evidence of an ISA bus.
    if (pci && pci->isa_bridge_found) {
        p.isa_compatible = 1;
        p.isa_bridge_evidence = 1;
    }
    pnp_find_header(p);
    if (p.pnp_present) pnp_enumerate_nodes(p);
}
