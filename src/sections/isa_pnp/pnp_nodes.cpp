// One system device node, as function 01h delivers it, into a PnpNode; the
// names of device types and devices.
#include <cstring>

#include "hwdb/db.h"
#include "platform/pcdata.h"
#include "platform/pnp_layout.h"
#include "sections/isa_pnp/isa_pnp.h"

void pnp_add_io(PnpNode& n, uint16_t port_base, uint16_t port_count, uint16_t fixed) {
    if (n.io_count >= PNP_MAX_IO) {
        n.resources_truncated = 1;
        return;
    }
    PnpIoRange& r = n.io[n.io_count++];
    r.port_base = port_base;
    r.port_count = port_count;
    r.fixed = fixed;
}

void pnp_add_irq(PnpNode& n, uint16_t mask) {
    if (n.irq_count >= PNP_MAX_IRQ) {
        n.resources_truncated = 1;
        return;
    }
    n.irq_masks[n.irq_count++] = mask;
}

void pnp_add_dma(PnpNode& n, uint8_t mask) {
    if (n.dma_count >= PNP_MAX_DMA) {
        n.resources_truncated = 1;
        return;
    }
    n.dma_masks[n.dma_count++] = mask;
}

void pnp_add_mem(PnpNode& n, uint32_t mem_base, uint32_t mem_length, uint16_t is_32bit, uint16_t fixed) {
    if (n.mem_count >= PNP_MAX_MEM) {
        n.resources_truncated = 1;
        return;
    }
    PnpMemRange& r = n.mem[n.mem_count++];
    r.mem_base = mem_base;
    r.mem_length = mem_length;
    r.is_32bit = is_32bit;
    r.fixed = fixed;
}

void pnp_decode_eisa_id(const uint8_t* bytes, char* out) {
    static const char hex[] = "0123456789ABCDEF";
    uint16_t l = (uint16_t)(bytes[0] * 256u + bytes[1]);  // big-endian; bit 15 is not part of a letter
    const unsigned letters[3] = {(l >> 10) & 0x1Fu, (l >> 5) & 0x1Fu, l & 0x1Fu};
    for (int i = 0; i < 3; i++) out[i] = letters[i] ? (char)(0x40 + letters[i]) : '?';
    out[3] = hex[bytes[2] >> 4];
    out[4] = hex[bytes[2] & 0x0F];
    out[5] = hex[bytes[3] >> 4];
    out[6] = hex[bytes[3] & 0x0F];
    out[7] = 0;
}

// Small items: the name is bits 6..3 of the tag, the data length bits 2..0.
static void decode_small(PnpNode& n, uint8_t name, const uint8_t* d, uint16_t len) {
    switch (name) {
        case 4:  // IRQ format; the optional information byte is not used
            if (len >= 2) pnp_add_irq(n, le16(d));
            break;
        case 5:  // DMA format; the flags byte is not used
            if (len >= 2) pnp_add_dma(n, d[0]);
            break;
        case 8:  // I/O port: the range minimum base and the range length
            if (len >= 7) pnp_add_io(n, le16(d + 1), d[6], 0);
            break;
        case 9:  // fixed-location I/O port
            if (len >= 3) pnp_add_io(n, le16(d), d[2], 1);
            break;
        default: break;
    }
}

// Large items: the name is bits 6..0 of the tag.
static void decode_large(PnpNode& n, uint8_t name, const uint8_t* d, uint32_t len) {
    switch (name) {
        case 1:  // 24-bit memory range: minimum base and length in 256-byte units
            if (len >= 9) pnp_add_mem(n, (uint32_t)le16(d + 1) * 256u, (uint32_t)le16(d + 7) * 256u, 0, 0);
            break;
        case 5:  // 32-bit memory range: minimum base and length
            if (len >= 17) pnp_add_mem(n, le32(d + 1), le32(d + 13), 1, 0);
            break;
        case 6:  // 32-bit fixed memory range
            if (len >= 9) pnp_add_mem(n, le32(d + 1), le32(d + 5), 1, 1);
            break;
        default: break;
    }
}

void pnp_parse_resources(PnpNode& n, const uint8_t* buf, uint16_t limit) {
    // The buffer is never longer than the node buffer, whatever the caller says.
    uint32_t end = limit <= PNP_NODE_BUFFER_SIZE ? limit : PNP_NODE_BUFFER_SIZE;
    uint32_t pos = PNP_NODE_RESOURCES;
    while (pos < end) {
        uint8_t tag = buf[pos];
        if (tag & 0x80) {
            if (pos + 3 > end) return;
            uint32_t len = le16(buf + pos + 1);
            uint32_t data = pos + 3;
            if (data + len > end) return;
            decode_large(n, (uint8_t)(tag & 0x7F), buf + data, len);
            pos = data + len;
        } else {
            uint8_t name = (uint8_t)((tag >> 3) & 0x0F);
            uint16_t len = (uint16_t)(tag & 0x07);
            uint32_t data = pos + 1;
            if (data + len > end) return;
            if (name == 15) return;  // end tag: the possible resources that follow are not read
            decode_small(n, name, buf + data, len);
            pos = data + len;
        }
    }
}

void pnp_capture_node(const uint8_t* buf, PnpNode& n) {
    std::memset(&n, 0, sizeof n);
    uint16_t size = le16(buf + PNP_NODE_SIZE);
    n.node_size = size > PNP_NODE_BUFFER_SIZE ? PNP_NODE_BUFFER_SIZE : size;
    if (n.node_size < PNP_NODE_RESOURCES) return;
    n.handle = buf[PNP_NODE_HANDLE];
    pnp_decode_eisa_id(buf + PNP_NODE_PRODUCT_ID, n.pnp_id);
    n.type_base = buf[PNP_NODE_TYPE];
    n.type_sub = buf[PNP_NODE_TYPE + 1];
    n.type_interface = buf[PNP_NODE_TYPE + 2];
    n.attributes = le16(buf + PNP_NODE_ATTRIBUTES);
    pnp_parse_resources(n, buf, n.node_size);
}

// ---- names --------------------------------------------------------------------

const char* pnp_type_name(uint8_t type_base) {
    switch (type_base) {
        case 0x01: return "Massenspeicherger\x84t";
        case 0x02: return "Netzwerkcontroller";
        case 0x03: return "Grafikcontroller";
        case 0x04: return "Multimediacontroller";
        case 0x05: return "Speichercontroller";
        case 0x06: return "Br\x81" "ckencontroller";
        case 0x07: return "Kommunikationsger\x84t";
        case 0x08: return "Systemperipherie";
        case 0x09: return "Eingabeger\x84t";
        case 0x0A: return "Serviceprozessor";
        default: return "Sonstiges / unbekannt";
    }
}

struct PnpDeviceName {
    const char* id;
    const char* name;
};

static const PnpDeviceName BUILTIN_DEVICES[] = {
    {"PNP0000", "Programmierbarer Interrupt-Controller"},
    {"PNP0100", "Systemzeitgeber"},
    {"PNP0200", "DMA-Controller"},
    {"PNP0303", "Erweiterte IBM-Tastatur"},
    {"PNP0401", "ECP-Parallelanschluss"},
    {"PNP0400", "Parallelanschluss"},
    {"PNP0500", "Standard-Seriellanschluss"},
    {"PNP0501", "16550A-kompatibler Seriellanschluss"},
    {"PNP0700", "Diskettencontroller"},
    {"PNP0800", "PC-Lautsprecher"},
    {"PNP0A00", "ISA-Bus"},
    {"PNP0A03", "PCI-Bus"},
    {"PNP0B00", "Echtzeituhr"},
    {"PNP0C01", "Systemplatinenressourcen"},
    {"PNP0C02", "Hauptplatinenressourcen"},
    {"PNP0C04", "Mathematischer Koprozessor"},
    {"PNP0F13", "PS/2-Maus"},
};

static char g_pnp_db_value[128];

const char* pnp_device_name(const char* pnp_id) {
    if (db_lookup("PNP.DAT", pnp_id, g_pnp_db_value, sizeof g_pnp_db_value)) return g_pnp_db_value;
    for (const PnpDeviceName& e : BUILTIN_DEVICES) {
        if (std::strcmp(e.id, pnp_id) == 0) return e.name;
    }
    return "Unbekanntes / herstellerspezifisches Ger\x84t";
}
