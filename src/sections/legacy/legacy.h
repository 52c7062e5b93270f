// BIOS data area, interrupt masks and keyboard controller status.
#pragma once
#include <cstdint>
#include <cstdio>

struct LegacyInfo {
    uint16_t com_ports[4];     // 40:00h-40:06h; 0 = not reported
    uint16_t lpt_ports[3];     // 40:08h-40:0Ch
    uint16_t com_count;
    uint16_t lpt_count;        // LPT4 is never counted
    uint16_t equipment_word;   // 40:10h
    uint16_t base_memory_kb;   // 40:13h
    uint16_t bda_40_0e;        // EBDA segment or, on older machines, the LPT4 port
    uint16_t ebda_valid;
    uint16_t ebda_segment;
    uint16_t lpt4_present;
    uint16_t lpt4_port;
    uint8_t keyboard_flags;    // 40:17h
    uint8_t video_mode;        // 40:49h
    uint16_t text_columns;     // 40:4Ah
    uint32_t timer_ticks;      // 40:6Ch
    uint8_t hard_disk_count;   // 40:75h
    uint8_t pic_master_imr;    // port 21h
    uint8_t pic_slave_imr;     // port A1h
    uint8_t kbc_status;        // port 64h
    uint8_t unread_ports;      // LEGACY_UNREAD_* bits: ports that gave no answer (their value is 0)
};

// Only a machine model without access to a port leaves one unread; a PC's
// ports always answer.
constexpr uint8_t LEGACY_UNREAD_PIC_MASTER = 0x01;
constexpr uint8_t LEGACY_UNREAD_PIC_SLAVE = 0x02;
constexpr uint8_t LEGACY_UNREAD_KBC = 0x04;

void probe_legacy(LegacyInfo& l);

uint8_t bda_read_byte(uint16_t offset);
uint16_t bda_read_word(uint16_t offset);
uint32_t bda_read_dword(uint16_t offset);
uint16_t count_nonzero_words(const uint16_t* words, uint16_t count);
void classify_bda_40_0e(LegacyInfo& l);

void show_legacy(const LegacyInfo& l);
void write_legacy(FILE* f, const LegacyInfo& l);
void show_serial_ports(const LegacyInfo& l);
void show_parallel_ports(const LegacyInfo& l);
void write_serial_ports(FILE* f, const LegacyInfo& l);
void write_parallel_ports(FILE* f, const LegacyInfo& l);
