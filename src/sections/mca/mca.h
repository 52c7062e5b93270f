// Micro Channel: system configuration, POS registers, adapters.
#pragma once
#include <cstdint>
#include <cstdio>

const uint16_t MCA_MAX_SLOTS = 8;

struct McaSlot {
    uint8_t slot_number;       // 1 to 8
    uint16_t readable;         // the BIOS took the slot into setup and the POS bytes were read
    uint16_t adapter_present;  // adapter_id is not FFFFh
    uint16_t adapter_id;       // POS 1 high, POS 0 low
    uint8_t pos[8];
};

struct McaInfo {
    uint16_t sysconf_valid;
    uint8_t sys_model;
    uint8_t sys_submodel;
    uint8_t bios_revision;
    uint8_t feature1;
    uint16_t mca_present;      // feature byte 1, bit 1
    uint16_t pos_bios_ok;
    uint16_t pos_base;
    uint16_t readable_slots;   // counted from slot 1 without gaps
    uint16_t adapters_found;
    McaSlot slots[MCA_MAX_SLOTS];
};

void probe_mca(McaInfo& m);

int mca_get_system_config(McaInfo& m);
int mca_get_pos_base(uint16_t& pos_base);
int mca_enable_slot_setup(uint8_t slot);
void mca_enable_adapter(void);
int mca_read_slot(const McaInfo& m, uint8_t slot, McaSlot& s);

// Built-in table first, MCA.DAT only for ids it does not know. A text from
// MCA.DAT stays valid until the next call.
const char* mca_adapter_name(uint16_t adapter_id);

// Decoders of the POS bytes of the ESDI controller (DDFFh) and of the WD
// Ethernet adapter (6FC0h).
uint16_t mca_esdi_arb_level(const McaSlot& s);
const char* mca_esdi_burst_text(const McaSlot& s);
const char* mca_esdi_fairness_text(const McaSlot& s);
uint16_t mca_ether_io_base(const McaSlot& s);
uint32_t mca_ether_shared_ram(const McaSlot& s);   // 0 when unknown
uint16_t mca_ether_irq(const McaSlot& s);
// 1 with start and size set, 0 when the ROM is disabled, -1 when unknown.
int mca_ether_bios_rom(const McaSlot& s, uint32_t* start, uint32_t* size);

void show_mca(const McaInfo& m);
void show_mca_slot(const McaSlot& s);
void write_mca(FILE* f, const McaInfo& m);
void write_mca_slot(FILE* f, const McaSlot& s);
