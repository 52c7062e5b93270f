// The machine model behind the emulated PC: the first megabyte of memory, the
// I/O ports, the processor and the state behind every firmware service.
// Filled from a machine profile or from the running Linux machine; the
// service code in this folder answers the program's calls from it.
#pragma once
#include <array>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "emu/answer.h"
#include "platform/realmode.h"
#include "platform/regs.h"

namespace emu {

constexpr uint32_t MEM_SIZE = 0x100000;
// The program's data block for buffers handed to firmware: 7000:0000, 16 KB.
constexpr uint32_t DATA_BLOCK = 0x70000;
constexpr uint16_t DATA_BLOCK_SIZE = DOS_DATA_BLOCK_BYTES;
static_assert(DATA_BLOCK + DATA_BLOCK_SIZE <= MEM_SIZE);

// What the video BIOS keeps outside the BIOS data area. The text buffer
// itself lies at B8000h (B0000h in mode 07h) and the mode, columns, cursor
// shape, cursor positions and active page in the data area, as on a real PC.
struct VideoState {
    bool vga = true;               // INT 10h AX=1A00h is supported
    uint8_t display_code = 0x08;   // BL of AX=1A00h: 08h VGA colour, 07h VGA mono
    uint8_t palette[17] = {};      // the 16 palette registers and overscan; set at reset
    uint8_t dac[256][3] = {};      // 6-bit red, green, blue; filled with the VGA default at reset
    bool cursor_hidden = false;    // cursor shape with bit 5 of CH set
};

struct CpuState {
    bool id_toggles = true;        // EFLAGS bit 21 can be changed (CPUID exists)
    bool ac_toggles = true;        // EFLAGS bit 18 can be changed (486 or later)
    bool host = false;             // CPUID and the toggle test run on the real processor
    std::map<uint32_t, std::array<uint32_t, 4>> leaves;  // EAX, EBX, ECX, EDX per leaf
};

struct DosState {
    uint8_t major = 6, minor = 22; // INT 21h AH=30h: AL, AH
    int16_t pending_scan = -1;     // AH=08h: scan code of an extended key, handed out at the next call
};

struct XmsState {
    bool present = false;          // INT 2Fh AX=4300h answers AL = 80h
    uint16_t seg = 0, off = 0;     // INT 2Fh AX=4310h: ES:BX of the control function
    RegAnswer fn00;                // get version: AX, BX, DX
    RegAnswer fn08;                // query free memory: AX, DX, BL (BL not named: left as the caller set it)
};

struct PciState {
    bool present = false;          // INT 1Ah AX=B101h passes
    RegAnswer install;             // the installation check answer when present
    RegAnswer refusal = refusal_86();  // what every B1xxh call answers without a PCI BIOS
    // configuration spaces by (bus << 8 | device << 3 | function); absent ones read all ones
    std::map<uint16_t, std::array<uint8_t, 256>> config;
    // single registers whose read the BIOS refuses: key (bdf << 8 | register)
    std::map<uint32_t, uint8_t> failing_reads;  // value: AH to answer
};

struct McaSlotState {
    bool accept = true;            // INT 15h AX=C401h takes this slot into setup
    std::array<uint8_t, 8> pos = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
};

struct SysconfState {
    std::optional<RegAnswer> c0;   // INT 15h AH=C0h answer (ES:BX to the table in memory); absent: refusal
    std::optional<RegAnswer> c4_refusal;  // answer of AX=C400h/C401h/C402h without a POS service
    bool pos_service = false;      // AX=C400h/C401h/C402h are there
    uint16_t pos_base = 0x0100;    // DX of AX=C400h
    std::vector<McaSlotState> slots;  // slot 1 is slots[0]; slots not listed are refused
};

struct PnpNodeImage {
    uint8_t handle = 0;
    uint8_t next = 0xFF;           // the handle the BIOS hands back after this node
    uint16_t status = 0;           // return code of function 01h for this node
    std::vector<uint8_t> bytes;    // the node as function 01h copies it
};

struct PnpState {
    bool present = false;          // a far call to seg:off reaches the PnP BIOS
    uint16_t seg = 0, off = 0;
    uint16_t fn00_status = 0x0082;
    uint8_t node_count = 0;
    uint16_t node_size = 0;
    uint16_t unknown_handle_status = 0x0083;
    std::vector<PnpNodeImage> nodes;
};

// One entry of the call log: what the program asked, for tests and captures.
struct CallRecord {
    enum Kind { INT, FAR_REGS, FAR_STACK, PORT_IN, CPUID } kind = INT;
    uint8_t vector = 0;            // INT: the vector
    uint16_t seg = 0, off = 0;     // far calls
    uint16_t port = 0;             // PORT_IN
    Regs in{};                     // registers going in (INT, FAR_REGS); EAX = leaf for CPUID
    std::vector<uint16_t> args;    // FAR_STACK arguments
};

class Console;  // the keyboard and the DOS standard output (emu/console.h; the front ends implement it)

// The first megabyte, zeroed by the allocator: pages the machine never
// touches are never cleared and never take memory.
struct MemoryFree {
    void operator()(std::array<uint8_t, MEM_SIZE>* p) const { std::free(p); }
};
using Memory = std::unique_ptr<std::array<uint8_t, MEM_SIZE>, MemoryFree>;
inline Memory zeroed_memory() {
    auto* p = static_cast<std::array<uint8_t, MEM_SIZE>*>(std::calloc(1, sizeof(std::array<uint8_t, MEM_SIZE>)));
    if (!p) throw std::bad_alloc();
    return Memory(p);
}

struct Machine {
    std::string name;              // profile directory, or "host"
    // Host mode only: where each record's data came from, by record name
    // ("bios", "smbios", ...): "firmware", "dmi_tables", "dmi_id", "built",
    // "processor" or "none" (see docs/host-mode.md).
    std::map<std::string, std::string> host_sources;
    Memory mem = zeroed_memory();
    std::map<uint16_t, uint8_t> ports;   // unlisted ports read FFh, like an absent device
    // Host mode only: ports it could not read (no access to /dev/port). They
    // give no answer (realmode_port_answers), so no stand-in is shown as read.
    std::set<uint16_t> unread_ports;

    VideoState video;
    CpuState cpu;
    DosState dos;

    std::optional<RegAnswer> int11;      // INT 11h: AX; absent: AX unchanged
    std::optional<RegAnswer> int12;      // INT 12h: AX
    std::optional<RegAnswer> int15_88;   // INT 15h AH=88h; absent: refusal (CF, AH=86h)

    XmsState xms;
    PciState pci;
    SysconfState sysconf;
    PnpState pnp;

    // POS register setup mode: the slot INT 15h AX=C401h put into setup, 0 for none
    uint8_t pos_setup_slot = 0;

    // The timer interrupt runs: 40:6Ch reads as the live tick count (timer.cpp).
    // Off for a recorded machine, whose memory is a snapshot.
    bool timer_running = false;

    Console* console = nullptr;
    bool log_calls = false;
    std::vector<CallRecord> log;
    // When set, every byte of memory the program reads is marked here (one
    // entry per address): a capture records what the program read, no more.
    std::unique_ptr<std::vector<bool>> mem_reads;

    uint8_t& at(uint32_t addr) { return (*mem)[addr & (MEM_SIZE - 1)]; }
    uint8_t at(uint32_t addr) const { return (*mem)[addr & (MEM_SIZE - 1)]; }
};

// The machine the program's calls reach. Tests and the front ends attach one.
void attach(Machine* m);
Machine* current();

// Resets the video side to a powered-on VGA in mode 03h (data area fields, DAC
// default palette, blank text buffer) unless the profile set them.
void reset_video(Machine& m, uint8_t mode);

}  // namespace emu
