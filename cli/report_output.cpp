#include "report_output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "snapshot/snapshot.h"
#include "emu/cp850.h"
#include "emu/dos_text.h"
#include "report/report.h"

namespace cli {

std::string report_bytes(const Snapshot& s, ReportEncoding encoding) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = ::open_memstream(&buf, &len);
    if (!f) throw std::bad_alloc();  // the only way it fails; never an empty report
    write_report_contents(f, s);
    // The stream grows as it is written: a failed growth cuts the report.
    // Closing hands the buffer over with one more reallocation, whose
    // failure leaves no buffer while fclose still succeeds.
    bool cut = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || cut || !buf) {
        std::free(buf);
        throw std::bad_alloc();
    }
    // DOS text mode: every line ends in CR LF (one byte more of room lets the last byte in).
    std::string dos(len + (size_t)std::count(buf, buf + len, '\n') + 1, '\0');
    size_t taken = 0;
    dos.resize(emu::dos_text_line_ends(buf, len, dos.data(), dos.size(), &taken));
    std::free(buf);
    switch (encoding) {
        case ReportEncoding::CP850: return dos;
        case ReportEncoding::CP1252: cp850_to_cp1252(reinterpret_cast<uint8_t*>(dos.data()), dos.size()); return dos;
        case ReportEncoding::UTF8: return emu::cp850_to_utf8_text(dos.data(), dos.size(), true);
    }
    return dos;
}

}  // namespace cli
