// The ISA / Plug and Play page and its report block. Both write the same
// lines through the one funnel; `f` null means the page. Where the report
// differs (headings, one blank less of indentation in the node blocks, no
// event line, the captured count before the buffer test) the code says so.
#include "hwdb/db_status.h"
#include "sections/isa_pnp/isa_pnp.h"
#include "ui/section_out.h"

// Lists the set bits in ascending order, joined by commas and without a line end, which is left to
// the caller. Mask 1008h with width 16 gives "3,12".
static void out_bit_list(FILE* f, uint16_t mask, uint16_t width) {
    int any = 0;
    // Bits at or above the width are ignored; the second test keeps the shift inside the 16-bit
    // mask even if a caller passes a larger width.
    for (uint16_t bit = 0; bit < width && bit < 16; bit++) {
        if (!(mask & (1u << bit))) continue;
        section_printf(f, any ? ",%u" : "%u", bit);
        any = 1;
    }
    // Also reached when the mask has bits set only at or above the width.
    if (!any) section_printf(f, "Keine");
}

void show_bit_list(uint16_t mask, uint16_t width) { out_bit_list(nullptr, mask, width); }
void write_bit_list(FILE* f, uint16_t mask, uint16_t width) { out_bit_list(f, mask, width); }

// `number` is the position in the captured list, while the BIOS-Kennung line shows the handle from
// the node itself, so the two can differ. A node too short for its header comes here zeroed by
// pnp_capture_node: handle 00h, an empty ID and no resources.
static void out_node(FILE* f, const PnpNode& n, uint16_t number) {
    const char* ind = f ? " " : "  ";      // field lines
    const char* res = f ? "   " : "    ";  // resource lines
    section_printf(f, "\nKNOTEN %u\n", number);
    section_printf(f, "%sBIOS-Kennung     : %02Xh\n", ind, n.handle);
    section_printf(f, "%sPnP ID           : %s\n", ind, n.pnp_id);
    // The name may lie in the buffer that the next pnp_device_name call overwrites, so it is
    // printed at once and the pointer is not kept.
    section_printf(f, "%sGer\x84t            : %s\n", ind, pnp_device_name(n.pnp_id));
    section_printf(f, "%sTyp              : %s\n", ind, pnp_type_name(n.type_base));
    section_printf(f, "%sTypcode          : %02X/%02X/%02X\n", ind, n.type_base, n.type_sub, n.type_interface);
    section_printf(f, "%sAttribute        : %04Xh\n", ind, n.attributes);
    section_printf(f, "%sKnotengr\x94\xE1" "e      : %u Byte\n", ind, n.node_size);
    section_printf(f, "%sZugewiesene Ressourcen:\n", ind);
    if (n.io_count == 0 && n.irq_count == 0 && n.dma_count == 0 && n.mem_count == 0)
        section_printf(f, "%sKeine gemeldet\n", res);

    // The pnp_add_ functions stop counting at the array size, so this limit, like the three below,
    // takes effect only for a node filled in some other way. It keeps the loop inside the array.
    uint16_t io = n.io_count <= PNP_MAX_IO ? n.io_count : PNP_MAX_IO;
    for (uint16_t i = 0; i < io; i++) {
        const PnpIoRange& r = n.io[i];
        // in 32 bits: base FFFFh with 2 ports ends at 10000h
        uint32_t last = r.port_count ? (uint32_t)r.port_base + r.port_count - 1u : r.port_base;
        // The four digits are a minimum width, so an end of 10000h is printed in full. Base 0378h
        // with 8 ports gives 0378h-037Fh; a count of 0 shows the base at both ends.
        section_printf(f, "%sI/O  %04Xh-%04lXh", res, r.port_base, (unsigned long)last);
        // Without this mark the base came from a range descriptor and is the lowest base that
        // descriptor allows.
        if (r.fixed) section_printf(f, "  Fest");
        section_printf(f, "\n");
    }
    uint16_t irq = n.irq_count <= PNP_MAX_IRQ ? n.irq_count : PNP_MAX_IRQ;
    // One line for each IRQ descriptor, not for each IRQ: a mask with several bits gives several
    // numbers on the same line.
    for (uint16_t i = 0; i < irq; i++) {
        section_printf(f, "%sIRQ  ", res);
        out_bit_list(f, n.irq_masks[i], 16);
        section_printf(f, "\n");
    }
    uint16_t dma = n.dma_count <= PNP_MAX_DMA ? n.dma_count : PNP_MAX_DMA;
    for (uint16_t i = 0; i < dma; i++) {
        section_printf(f, "%sDMA  ", res);
        // The DMA mask is a single byte, hence width 8: 04h prints channel 2.
        out_bit_list(f, n.dma_masks[i], 8);
        section_printf(f, "\n");
    }
    uint16_t mem = n.mem_count <= PNP_MAX_MEM ? n.mem_count : PNP_MAX_MEM;
    for (uint16_t i = 0; i < mem; i++) {
        const PnpMemRange& r = n.mem[i];
        // The wrap is harmless for a range that ends exactly at 4 GB: FFFF0000h plus 10000h is 0,
        // and minus 1 gives FFFFFFFFh.
        uint32_t last = r.mem_length ? (uint32_t)(r.mem_base + r.mem_length - 1u) : r.mem_base;  // wraps at 4 GB
        section_printf(f, "%sMEM  %08lXh-%08lXh", res, (unsigned long)r.mem_base, (unsigned long)last);
        if (r.is_32bit) section_printf(f, "  32-bit");
        if (r.fixed) section_printf(f, "  Fest");
        section_printf(f, "\n");
    }
    // Set when a descriptor met a full list. The node does not record which of the four lists it
    // was.
    if (n.resources_truncated) section_printf(f, "%sHINWEIS : Ressourcenliste gek\x81rzt\n", res);
}

void show_pnp_node(const PnpNode& n, uint16_t number) { out_node(nullptr, n, number); }
void write_pnp_node(FILE* f, const PnpNode& n, uint16_t number) { out_node(f, n, number); }

// A heading inside the section: on the page after a blank line, in the
// report also followed by one.
static void sub_heading(FILE* f, const char* title) {
    section_printf(f, "\n");
    section_subheading(f, title);
    if (f) section_printf(f, "\n");
}

// The block can end early at three points: no PnP structure, a failed node count call, or a node
// buffer that is too small. Each exit prints its own closing blank line, as does the full path,
// and a new exit must do the same.
static void out_isa_pnp(FILE* f, const PnpInfo& p) {
    section_heading(f, "ISA / KLASSISCHE BUS-INFORMATIONEN", "ISA / KLASSISCHER BUS");
    section_printf(f, "ISA-Kompatibilit\x84t : %s\n", p.isa_compatible ? "Vorhanden" : "Nicht erkannt");
    section_printf(f, "Erkennungsquelle  : %s\n",
                   p.isa_bridge_evidence ? "PCI-zu-ISA-Br\x81" "cke" : "Kein Br\x81" "ckennachweis");

    sub_heading(f, "PLUG-AND-PLAY-BIOS");
    section_printf(f, "PnP-Datenbank     : %s\n", db_status_text("PNP.DAT"));
    if (!p.pnp_present) {
        section_printf(f, "PnP BIOS          : Nicht erkannt\n\n");
        return;
    }
    section_printf(f, "PnP BIOS          : Vorhanden\n");
    section_printf(f, "PnP Version       : %u.%u\n", p.version_major, p.version_minor);
    // only a structure with a valid checksum is ever accepted
    section_printf(f, "Pr\x81" "fsumme         : G\x81ltig\n");
    section_printf(f, "Strukturadresse   : %08lXh\n", (unsigned long)p.header_address);
    if (!f) section_printf(f, "Ereignismeldung   : %s\n", pnp_event_mode_text(p.event_mode));
    section_printf(f, "Real-Mode-Einsprung : %04X:%04X\n", p.rm_entry_segment, p.rm_entry_offset);
    section_printf(f, "Real-Mode-Datenseg : %04Xh\n", p.rm_data_segment);

    sub_heading(f, "SYSTEMGER\x8E" "TEKNOTEN");
    if (!p.node_api_ok) {
        section_printf(f, "Knotenabfrage     : %s (%04Xh)\n", pnp_status_text(p.node_api_status), p.node_api_status);
        // 0082h is the status for an unsupported function; the two extra lines make clear that the
        // BIOS was found and only its node functions are missing.
        if (p.node_api_status == 0x0082) {
            section_printf(f, "Ger\x84teknoten-API  : Von Firmware nicht implementiert\n");
            section_printf(f, "Ergebnis          : PnP-BIOS vorhanden, Knoten nicht verf\x81gbar\n");
        }
        section_printf(f, "\n");
        return;
    }
    section_printf(f, "Knotenabfrage     : Erfolgreich\n");
    section_printf(f, "Gemeldete Knoten  : %u\n", p.nodes_reported);
    section_printf(f, "Max. Knotengr\x94\xE1" "e  : %u Byte\n", p.max_node_size);
    section_printf(f, "Konfiguration     : Start / statisch (nur lesen)\n");
    // The report gives the captured count also when no node was fetched.
    if (f) section_printf(f, "Erfasste Knoten   : %u\n", p.nodes_captured);
    // pnp_enumerate_nodes returns before the first fetch in this case, so the captured count is 0
    // and there are no nodes to list.
    if (p.node_buffer_too_small) {
        section_printf(f, "FEHLER            : Knotenpuffer zu klein\n");
        section_printf(f, "Puffergr\x94\xE1" "e       : %u Byte\n\n", PNP_NODE_BUFFER_SIZE);
        return;
    }
    if (!f) section_printf(f, "Erfasste Knoten   : %u\n", p.nodes_captured);
    // Nonzero means that a fetch failed and ended the enumeration. The nodes captured before it
    // are still listed below.
    if (p.last_node_status != 0) section_printf(f, "Letzter BIOS-Status : %04Xh\n", p.last_node_status);
    if (p.node_list_limited) section_printf(f, "HINWEIS           : Knotenliste auf %u Eintr\x84ge begrenzt\n", PNP_MAX_NODES);
    uint16_t n = p.nodes_captured <= PNP_MAX_NODES ? p.nodes_captured : PNP_MAX_NODES;
    for (uint16_t i = 0; i < n; i++) out_node(f, p.nodes[i], i);
    section_printf(f, "\nHINWEIS: Nur zugewiesene/statische Ressourcen werden ausgewertet.\n");
    section_printf(f, "      Es werden keine ISA-Konfigurationsregister ge\x84ndert.\n\n");
}

void show_isa_pnp(const PnpInfo& p) { out_isa_pnp(nullptr, p); }
void write_isa_pnp(FILE* f, const PnpInfo& p) { out_isa_pnp(f, p); }
