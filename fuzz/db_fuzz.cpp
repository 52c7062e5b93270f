// The database line parser on arbitrary file content: a few lookups with
// keys taken from the input and fixed ones, with small and large buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hwdb/db.h"

namespace {

// A file of its own in a fresh directory; the current directory (where
// libFuzzer keeps its corpus) stays as it is.
const std::string& db_path() {
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/orvscan-dbfuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        path = std::string(tmpl) + "/FUZZ.DAT";
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* file = db_path().c_str();
    FILE* f = std::fopen(file, "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    char out[128];
    db_lookup(file, "AMI:FC", out, sizeof out);
    db_lookup(file, "V:8086", out, 1);
    db_lookup_hex(file, 0x0ED7, out, 5);
    // The first bytes of the input as a key, so that found entries are exercised too.
    char key[80];
    size_t n = size < sizeof key - 1 ? size : sizeof key - 1;
    std::memcpy(key, data, n);
    key[n] = 0;
    for (size_t i = 0; i < n; i++) {
        if (key[i] == ' ' || key[i] == '\t' || key[i] == '\n') {
            key[i] = 0;
            break;
        }
    }
    int found = db_lookup(file, key, out, sizeof out);
    if (found && std::strlen(out) > sizeof out - 1) std::abort();
    db_keys_equal(key, "AMI:FC");
    db_file_exists(file);
    return 0;
}
