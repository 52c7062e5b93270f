// The database lookup on arbitrary file content, read from memory: the index
// must answer exactly as the plain scan through the 256-byte line buffer
// does, for fixed keys and keys taken from the input, with small and large
// buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hwdb/db.h"
#include "emu/db_index.h"
#include "emu/dos_files.h"

namespace {

const uint8_t* g_data;
size_t g_size;
std::string g_text;  // the input as text mode reads it: CR LF as a line feed
uint64_t g_inode;    // a new file for every input

// A stream on the input (binary) or its text-mode reading, with a buffer of
// our own: the lookup opens one per call, and a fresh heap buffer for each
// would cost more than the lookup.
FILE* memory_open(const char*, const char* mode) {
    static char buffer[8192];
    const bool binary = std::strchr(mode, 'b') != nullptr;
    FILE* f = binary ? fmemopen(const_cast<uint8_t*>(g_data), g_size, "r") : fmemopen(g_text.data(), g_text.size(), "r");
    if (f) setvbuf(f, buffer, _IOFBF, sizeof buffer);
    return f;
}

int memory_stat(const char*, emu::HostFileStatus* st) {
    *st = emu::HostFileStatus{{DOS_FILE_REGULAR, g_size}, 1, g_inode, 0, 0};
    return DOS_STAT_OK;
}

int memory_fstat(FILE*, emu::HostFileStatus* st) { return memory_stat(nullptr, st); }

int64_t late_clock() { return 1LL << 62; }  // the stamps are old: the index is trusted

// The key a line of the input starts with (up to 80 bytes, to a blank or line end).
std::string key_at(size_t pos) {
    std::string k;
    while (pos < g_size && k.size() < 80) {
        char c = (char)g_data[pos++];
        if (c == ' ' || c == '\t' || c == '\n' || c == 0) break;
        k += c;
    }
    return k;
}

// The scan's answer with the largest buffer, then the index's with every
// buffer size: the value cut to size - 1 bytes.
void same_answers(const char* key) {
    char scanned[256];
    emu::set_db_plain_scan(true);
    const int found = db_lookup("FUZZ.DAT", key, scanned, sizeof scanned);
    emu::set_db_plain_scan(false);
    for (uint16_t size : {(uint16_t)256, (uint16_t)128, (uint16_t)5, (uint16_t)1}) {
        char indexed[256];
        if (db_lookup("FUZZ.DAT", key, indexed, size) != found) std::abort();
        if (std::strlen(indexed) > (size_t)size - 1 || std::strncmp(indexed, scanned, (size_t)size - 1) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const emu::DosFileFake memory = {memory_open, memory_stat, memory_fstat, late_clock, nullptr, nullptr};
    static bool ready = false;
    if (!ready) {
        emu::set_dos_file_fake(&memory);
        ready = true;
    }
    g_data = data;
    g_size = size;
    g_inode++;
    g_text.clear();
    for (size_t i = 0; i < size;) {
        const uint8_t* cr = (const uint8_t*)std::memchr(data + i, '\r', size - i);
        size_t end = cr ? (size_t)(cr - data) : size;
        g_text.append((const char*)data + i, end - i);
        i = end;
        if (cr && !(i + 1 < size && data[i + 1] == '\n')) g_text += '\r';
        if (cr) i++;
    }

    // Every file within the size limit is there, whatever its keys.
    if (!db_file_exists("FUZZ.DAT")) std::abort();
    same_answers("V:8086");
    same_answers(key_at(0).c_str());
    // The key of a line from the second half, so that later entries are found too.
    const uint8_t* lf = (const uint8_t*)std::memchr(data + size / 2, '\n', size - size / 2);
    if (lf) same_answers(key_at((size_t)(lf - data) + 1).c_str());
    char out[8];
    db_lookup_hex("FUZZ.DAT", 0x0ED7, out, sizeof out);
    return 0;
}
