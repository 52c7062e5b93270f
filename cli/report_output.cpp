#include "report_output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "snapshot/snapshot.h"
#include "emu/cp850.h"
#include "emu/dos_text.h"
#include "report/report.h"

namespace cli {

namespace {

// The report's bytes as the C library hands them over. A memory stream of
// the C library drops a piece when it cannot grow and says nothing; here
// every failed growth is remembered.
struct Collected {
    std::string bytes;
    bool failed = false;
};

ssize_t collect(void* cookie, const char* buf, size_t size) {
    Collected* c = static_cast<Collected*>(cookie);
    try {
        c->bytes.append(buf, size);
    } catch (const std::bad_alloc&) {
        c->failed = true;
        return -1;
    }
    return (ssize_t)size;
}

}  // namespace

std::string report_bytes(const Snapshot& s, ReportEncoding encoding) {
    Collected c;
    FILE* f = ::fopencookie(&c, "w", cookie_io_functions_t{nullptr, collect, nullptr, nullptr});
    if (!f) throw std::bad_alloc();  // the only way it fails; never an empty report
    write_report_contents(f, s);
    bool cut = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || cut || c.failed) throw std::bad_alloc();
    const char* buf = c.bytes.data();
    size_t len = c.bytes.size();
    // DOS text mode: every line ends in CR LF (one byte more of room lets the last byte in).
    std::string dos(len + (size_t)std::count(buf, buf + len, '\n') + 1, '\0');
    size_t taken = 0;
    dos.resize(emu::dos_text_line_ends(buf, len, dos.data(), dos.size(), &taken));
    c.bytes = std::string();
    switch (encoding) {
        case ReportEncoding::CP850: return dos;
        case ReportEncoding::CP1252: cp850_to_cp1252(reinterpret_cast<uint8_t*>(dos.data()), dos.size()); return dos;
        case ReportEncoding::UTF8: return emu::cp850_to_utf8_text(dos.data(), dos.size(), true);
    }
    return dos;
}

}  // namespace cli
