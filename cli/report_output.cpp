#include "report_output.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/snapshot.h"
#include "emu/cp850.h"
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
    // DOS text mode: every line ends in CR LF.
    std::string dos;
    dos.reserve(len + len / 16);
    for (size_t i = 0; i < len; i++) {
        if (buf[i] == '\n') dos += '\r';
        dos += buf[i];
    }
    std::free(buf);
    switch (encoding) {
        case ReportEncoding::CP850: return dos;
        case ReportEncoding::CP1252: cp850_to_cp1252(reinterpret_cast<uint8_t*>(dos.data()), dos.size()); return dos;
        case ReportEncoding::UTF8: return emu::cp850_to_utf8_text(dos.data(), dos.size(), true);
    }
    return dos;
}

}  // namespace cli
