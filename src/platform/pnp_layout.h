// The Plug and Play BIOS's structures in memory: the "$PnP" installation
// structure in the F-segment and a system device node as function 01h
// fills it. Offsets in bytes; the program reads them, the machine sources
// build them, so both name each field here.
#pragma once
#include <cstdint>

// "$PnP" installation structure, on a paragraph of F0000h-FFFF0h.
constexpr uint32_t PNP_HDR_SIGNATURE = 0x00;      // "$PnP"
constexpr uint32_t PNP_HDR_VERSION = 0x04;        // BCD, 10h = 1.0
constexpr uint32_t PNP_HDR_LENGTH = 0x05;         // bytes covered by the checksum
constexpr uint32_t PNP_HDR_CONTROL = 0x06;        // word; bits 0-1 event notification
constexpr uint32_t PNP_HDR_CHECKSUM = 0x08;       // the structure's bytes add up to 0
constexpr uint32_t PNP_HDR_EVENT_FLAG = 0x09;     // dword, physical address
constexpr uint32_t PNP_HDR_RM_OFFSET = 0x0D;      // real-mode entry: offset
constexpr uint32_t PNP_HDR_RM_SEGMENT = 0x0F;     // real-mode entry: code segment
constexpr uint32_t PNP_HDR_PM_OFFSET = 0x11;      // protected-mode entry: offset
constexpr uint32_t PNP_HDR_PM_BASE = 0x13;        // dword, protected-mode code base
constexpr uint32_t PNP_HDR_OEM_ID = 0x17;         // dword
constexpr uint32_t PNP_HDR_RM_DATA_SEGMENT = 0x1B;
constexpr uint32_t PNP_HDR_PM_DATA_BASE = 0x1D;   // dword
constexpr uint32_t PNP_HDR_MIN_LENGTH = 0x21;     // version 1.0's size

// A system device node.
constexpr uint32_t PNP_NODE_SIZE = 0x00;          // word, the whole node
constexpr uint32_t PNP_NODE_HANDLE = 0x02;
constexpr uint32_t PNP_NODE_PRODUCT_ID = 0x03;    // 4 bytes, compressed EISA id
constexpr uint32_t PNP_NODE_TYPE = 0x07;          // base, sub-type, interface
constexpr uint32_t PNP_NODE_ATTRIBUTES = 0x0A;    // word
constexpr uint32_t PNP_NODE_RESOURCES = 0x0C;     // the resource descriptors
