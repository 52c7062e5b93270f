/*
 * Searches the F-segment of the emulated memory in 16-byte steps and writes structures into it. A
 * caller gets an address from free_paragraph and stores its finished bytes with put_bytes. Nothing
 * is reserved in between: a place counts as taken once other bytes than filler are in it, so each
 * write has to come before the next search.
 */
#include "sources/host/host_bios_area.h"

#include <cstring>

#include "sources/host/host_devmem.h"
#include "platform/pcdata.h"

namespace host {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

bool all_same(const Machine& m, uint32_t at, uint32_t n, uint8_t value) {
    for (uint32_t i = 0; i < n; i++) {
        if ((*m.mem)[at + i] != value) return false;
    }
    return true;
}

}  // namespace

uint32_t free_paragraph(const Machine& m, uint32_t n) {
    // The last paragraph holds the reset vector, the date stamp and the model byte.
    for (uint32_t p = PC_BIOS_SEGMENT; p + n <= PC_ONE_MB - 0x10; p += 0x10) {
        if (all_same(m, p, n, 0x00) || all_same(m, p, n, 0xFF)) return p;
    }
    return 0;
}

uint32_t paragraph_holding(const Machine& m, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return 0;
    for (uint32_t p = PC_BIOS_SEGMENT; p + bytes.size() <= PC_ONE_MB; p += 0x10) {
        if ((*m.mem)[p] == bytes[0] && std::memcmp(&(*m.mem)[p], bytes.data(), bytes.size()) == 0) return p;
    }
    return 0;
}

void put_bytes(Machine& m, uint32_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) m.at(at + (uint32_t)i) = bytes[i];
}

void fix_checksum(std::vector<uint8_t>& bytes, size_t at, size_t from, size_t n) {
    // The old checksum must not count in the sum. A sum of 30h gives D0h; a sum of 0 gives 100h,
    // which the cast turns into 0.
    bytes[at] = 0;
    uint8_t sum = 0;
    for (size_t i = from; i < from + n && i < bytes.size(); i++) sum = (uint8_t)(sum + bytes[i]);
    bytes[at] = (uint8_t)(0x100 - sum);
}

}  // namespace host
