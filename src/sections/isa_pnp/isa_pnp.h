// ISA evidence and the Plug and Play BIOS: the "$PnP" structure, the system
// device nodes (static configuration) and their allocated resources.
#pragma once
#include <cstdint>
#include <cstdio>

struct PciInfo;

const uint16_t PNP_MAX_NODES = 64;
const uint16_t PNP_NODE_BUFFER_SIZE = 2048;
const uint16_t PNP_MAX_IO = 8;
const uint16_t PNP_MAX_IRQ = 8;
const uint16_t PNP_MAX_DMA = 4;
const uint16_t PNP_MAX_MEM = 4;

struct PnpIoRange {
    uint16_t port_base;
    uint16_t port_count;   // from an 8-bit descriptor field
    uint16_t fixed;        // from a fixed-location I/O descriptor
};

struct PnpMemRange {
    uint32_t mem_base;
    uint32_t mem_length;
    uint16_t is_32bit;
    uint16_t fixed;
};

struct PnpNode {
    uint8_t handle;
    uint16_t node_size;    // as delivered, cut to PNP_NODE_BUFFER_SIZE
    char pnp_id[8];        // e.g. "PNP0A03"; empty for a node under 12 bytes
    uint8_t type_base;
    uint8_t type_sub;
    uint8_t type_interface;
    uint16_t attributes;
    uint16_t io_count;
    PnpIoRange io[PNP_MAX_IO];
    uint16_t irq_count;
    uint16_t irq_masks[PNP_MAX_IRQ];
    uint16_t dma_count;
    uint8_t dma_masks[PNP_MAX_DMA];
    uint16_t mem_count;
    PnpMemRange mem[PNP_MAX_MEM];
    uint16_t resources_truncated;
};

struct PnpInfo {
    uint16_t isa_compatible;
    uint16_t isa_bridge_evidence;
    uint16_t pnp_present;
    uint16_t version_major;
    uint16_t version_minor;
    uint16_t event_mode;
    uint16_t rm_entry_offset;
    uint16_t rm_entry_segment;
    uint16_t rm_data_segment;
    uint32_t header_address;
    uint16_t node_api_ok;
    uint16_t node_api_status;
    uint16_t nodes_reported;
    uint16_t max_node_size;
    uint16_t nodes_captured;
    uint16_t node_list_limited;
    uint16_t node_buffer_too_small;
    uint16_t last_node_status;
    PnpNode nodes[PNP_MAX_NODES];
};

void probe_isa_pnp(PnpInfo& p, const PciInfo* pci);
void pnp_find_header(PnpInfo& p);
void pnp_enumerate_nodes(PnpInfo& p);

// The two PnP BIOS calls. They use the module state in the program's data
// block (entry point and BIOS selector loaded by pnp_enumerate_nodes) and
// return AX. After function 00h the node count and size are in the module
// state; after function 01h the node buffer and the next handle are.
uint16_t pnp_bios_get_node_count(void);
uint16_t pnp_bios_get_node(uint8_t handle);

const char* pnp_status_text(uint16_t code);
const char* pnp_event_mode_text(uint16_t event_mode);

// Node decoding. `buf` is a whole node buffer of PNP_NODE_BUFFER_SIZE bytes.
void pnp_capture_node(const uint8_t* buf, PnpNode& n);
void pnp_decode_eisa_id(const uint8_t* bytes, char* out);
void pnp_parse_resources(PnpNode& n, const uint8_t* buf, uint16_t limit);
void pnp_add_io(PnpNode& n, uint16_t port_base, uint16_t port_count, uint16_t fixed);
void pnp_add_irq(PnpNode& n, uint16_t mask);
void pnp_add_dma(PnpNode& n, uint8_t mask);
void pnp_add_mem(PnpNode& n, uint32_t mem_base, uint32_t mem_length, uint16_t is_32bit, uint16_t fixed);

const char* pnp_type_name(uint8_t type_base);
// PNP.DAT first, then the built-in table. A name from PNP.DAT lives in a
// buffer that the next call overwrites.
const char* pnp_device_name(const char* pnp_id);

void show_isa_pnp(const PnpInfo& p);
void write_isa_pnp(FILE* f, const PnpInfo& p);
void show_pnp_node(const PnpNode& n, uint16_t number);
void write_pnp_node(FILE* f, const PnpNode& n, uint16_t number);
void show_bit_list(uint16_t mask, uint16_t width);
void write_bit_list(FILE* f, uint16_t mask, uint16_t width);
