// PCI bus scan through the PCI BIOS, naming and the PCI page.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr uint16_t PCI_MAX_DEVICES = 128;  // recorded functions
constexpr uint16_t PCI_MAX_BARS = 6;       // BAR slots of one function

// One BAR slot at its register index. Unused slots and the upper half of a 64-bit range have all
// fields at 0.
struct PciBar {
    uint16_t valid;
    uint16_t is_io;
    uint16_t is_64bit;
    uint16_t prefetchable;
    // The flag bits are already removed.
    uint32_t base;
    // Stays 0 unless is_64bit is set and the following slot could be read.
    uint32_t base_high;
};

// One function, not a whole card: a device with several functions has one entry for each, with the
// same bus and device number.
struct PciDevice {
    uint8_t bus;
    uint8_t device;
    uint8_t function;
    uint16_t vendor_id;
    uint16_t device_id;
    uint16_t subsys_vendor_id;
    uint16_t subsys_id;
    // Set when subsys_vendor_id is neither 0000h nor FFFFh; subsys_id is not checked.
    uint16_t subsys_valid;
    uint8_t revision;
    uint8_t prog_if;
    uint8_t subclass;
    uint8_t class_code;
    // Kept as read, so bit 7 has to be masked off to get the layout.
    uint8_t header_type;
    uint8_t irq_line;
    // 0 means that no interrupt pin is used, 1 to 4 stand for INTA# to INTD#.
    uint8_t irq_pin;
    // The number of slots the header layout has, not the number of valid ones.
    uint16_t bar_count;
    PciBar bars[PCI_MAX_BARS];
};

struct PciInfo {
    uint16_t bios_present;
    // BCD: 0210h is 2.10.
    uint16_t bios_version;
    uint8_t hw_mechanism;
    uint8_t last_bus;
    uint16_t device_count;
    uint16_t list_truncated;
    uint16_t isa_bridge_found;
    PciDevice devices[PCI_MAX_DEVICES];
};

// Scan (probe side).
void probe_pci(PciInfo& p);
int pci_bios_present(PciInfo& p);
int pci_read_config_word(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint16_t* out);
int pci_read_config_dword(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t* out);
void pci_add_device(PciInfo& p, uint8_t bus, uint8_t device, uint8_t function, uint16_t vendor_id);
void pci_read_bars(PciDevice& d);

// Naming.
struct PciVendorEntry {
    uint16_t vendor_id;
    const char* name;
};

struct PciDeviceEntry {
    uint16_t vendor_id;
    uint16_t device_id;
    const char* name;
    const char* type;
    const char* description;
};

// The sizes are part of the array types below, so a table and its constant have to change
// together. Missing initialisers would leave entries with null names.
constexpr uint16_t PCI_VENDOR_TABLE_SIZE = 18;
constexpr uint16_t PCI_DEVICE_TABLE_SIZE = 30;
extern const PciVendorEntry pci_vendor_table[PCI_VENDOR_TABLE_SIZE];
extern const PciDeviceEntry pci_device_table[PCI_DEVICE_TABLE_SIZE];

const char* pci_class_name(uint8_t class_code, uint8_t subclass, uint8_t prog_if);
const char* pci_vendor_name(uint16_t vendor_id);
const char* pci_device_name(uint16_t vendor_id, uint16_t device_id);
const char* pci_device_type(uint16_t vendor_id, uint16_t device_id);
const char* pci_device_description(uint16_t vendor_id, uint16_t device_id);
const PciDeviceEntry* pci_find_builtin_device(uint16_t vendor_id, uint16_t device_id);
int pci_db_available(void);

// Output: the screen page and the report block.
void show_pci(const PciInfo& p);
void show_pci_bars(const PciDevice& d);
void write_pci(FILE* f, const PciInfo& p);
void write_pci_bars(FILE* f, const PciDevice& d);
