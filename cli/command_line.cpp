// The port's command line: reads the options, chooses the machine and the
// front end, then runs the program on them.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

#include "app/program.h"
#include "capture.h"
#include "command_line.h"
#include "json_output.h"
#include "output_file.h"
#include "report_output.h"
#include "emu/dos_files.h"
#include "emu/machine.h"
#include "frontend/terminal.h"
#include "platform/dosfile.h"
#include "sources/host/host.h"
#include "sources/profile/profile.h"
#include "version/version.h"

namespace {

const char USAGE[] =
    "Usage: orvscan [--machine DIR | --host-root DIR] [--db-dir DIR]\n"
    "       orvscan [--machine DIR] --show N\n"
    "       orvscan [--machine DIR] --report FILE [--encoding cp850|cp1252|utf8] [--force]\n"
    "       orvscan [--machine DIR] --json [FILE] [--force]\n"
    "       orvscan [--machine DIR] --capture OUT\n"
    "       orvscan -h | --help | -V | --version\n"
    "\n"
    "Orvendal Hardware Probe: the hardware information of this machine, or of the\n"
    "machine profile in DIR, in a full-screen menu on the terminal (/dev/tty).\n"
    "--host-root DIR may stand in place of --machine DIR, and --db-dir DIR may be\n"
    "added, in each form but the last.\n"
    "\n"
    "Options:\n"
    "  --machine DIR      use the machine profile DIR/machine.toml instead of this machine\n"
    "  --host-root DIR    read this machine's /sys, /proc and /dev below DIR (a copied tree)\n"
    "  --db-dir DIR       read the name databases (BIOS.DAT, CPU.DAT, PCI.DAT, PNP.DAT,\n"
    "                     MCA.DAT) from DIR instead of the current directory; the report\n"
    "                     is still written relative to the current directory. Without\n"
    "                     it, a database the current directory lacks is read from\n"
    "                     " ORVSCAN_SYSTEM_DB_DIR "\n"
    "  --show N           print section N (1-8) to standard output and end, without the menu\n"
    "  --report FILE      write the TXT report of menu entry 9 to FILE (\"-\": standard\n"
    "                     output) and end, without the menu and its dialogs\n"
    "  --encoding E       the report's characters: cp850 (default, the bytes menu entry 9\n"
    "                     writes), cp1252 (its Windows conversion) or utf8\n"
    "  --json [FILE]      write everything the pages show as one JSON document to FILE\n"
    "                     (none or \"-\": standard output) and end\n"
    "  --capture OUT      record the machine as a profile directory OUT (new or empty)\n"
    "                     that --machine OUT loads, and end\n"
    "  --force            replace FILE of --report or --json when it exists\n"
    "  -h, --help         show this help and end\n"
    "  -V, --version      show the version and end\n"
    "Long options are written in full (no abbreviations), each at most once.\n"
    "\n"
    "Keys: digits or Up/Down and Enter open an entry, F1 help, F2 colour design,\n"
    "F9 report, Esc or F10 end. Esc counts once nothing follows it for 300 ms\n"
    "(ESCDELAY=milliseconds changes that). The terminal needs at least 80x25.\n";

// An argument as a message may show it: control characters (C1 included)
// and bytes that are no UTF-8 as \xHH, so nothing typed on the command line
// can drive the terminal the error goes to.
std::string shown(const char* arg) {
    std::string out;
    const unsigned char* s = (const unsigned char*)(arg ? arg : "");
    for (size_t i = 0; s[i];) {
        size_t n = s[i] < 0x80 ? 1 : (s[i] & 0xE0) == 0xC0 ? 2 : (s[i] & 0xF0) == 0xE0 ? 3 : (s[i] & 0xF8) == 0xF0 ? 4 : 0;
        bool whole = n > 0;
        for (size_t k = 1; whole && k < n; k++) whole = (s[i + k] & 0xC0) == 0x80;
        // Overlong two-byte forms and C1 controls (C2 80 to C2 9F) are shown as bytes.
        if (n == 1 ? s[i] < 0x20 || s[i] == 0x7F : n == 2 && s[i] <= 0xC2 && (s[i] < 0xC2 || s[i + 1] < 0xA0))
            whole = false;
        if (!whole) n = 1;
        if (whole) {
            out.append((const char*)s + i, n);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", s[i]);
            out += hex;
        }
        i += n;
    }
    return out;
}

// A usage error is one line and a pointer to --help, as with other tools.
int usage_error(const std::string& msg) {
    std::fprintf(stderr, "orvscan: %s. Try 'orvscan --help'.\n", msg.c_str());
    return 2;
}

// Why DIR cannot be used as a folder, or "" when it can.
std::string folder_problem(const std::string& dir) {
    if (dir.empty()) return "";
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(dir, ec);
    if (st.type() == std::filesystem::file_type::not_found) return "no such directory";
    if (ec) return ec.message();
    if (!std::filesystem::is_directory(st)) return "not a directory";
    return "";
}

// Standard output is the program's result in --show and --report -: a run
// whose output did not arrive must not end with status 0.
int finish_stdout(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "orvscan: standard output: %s\n", std::strerror(errno ? errno : EIO));
        return 1;
    }
    if (std::fclose(stdout) != 0) {
        std::fprintf(stderr, "orvscan: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}

struct Options {
    std::string machine_dir;
    bool machine_given = false;
    std::string db_dir;
    bool db_dir_given = false;
    std::string host_root;
    bool host_root_given = false;
    int show = 0;
    std::string report;
    bool report_given = false;
    cli::ReportEncoding encoding = cli::ReportEncoding::CP850;
    bool encoding_given = false;
    std::string json;
    bool json_given = false;
    std::string capture;
    bool force = false;
    bool help = false, version = false;
};

// 0 when the command line is understood, else the usage error's status.
int parse(int argc, char** argv, Options& o) {
    enum { OPT_MACHINE = 256, OPT_HOST_ROOT, OPT_DB_DIR, OPT_SHOW, OPT_REPORT, OPT_ENCODING, OPT_JSON, OPT_CAPTURE, OPT_FORCE, OPT_HELP, OPT_VERSION };
    static const option options[] = {
        {"machine", required_argument, nullptr, OPT_MACHINE},
        {"host-root", required_argument, nullptr, OPT_HOST_ROOT},
        {"db-dir", required_argument, nullptr, OPT_DB_DIR},
        {"show", required_argument, nullptr, OPT_SHOW},
        {"report", required_argument, nullptr, OPT_REPORT},
        {"encoding", required_argument, nullptr, OPT_ENCODING},
        {"json", optional_argument, nullptr, OPT_JSON},
        {"capture", required_argument, nullptr, OPT_CAPTURE},
        {"force", no_argument, nullptr, OPT_FORCE},
        {"help", no_argument, nullptr, OPT_HELP},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    bool seen[sizeof options / sizeof options[0]] = {};
    for (;;) {
        int before = optind, index = -1;
        // "+": options end at the first plain argument, which is then an error.
        int c = getopt_long(argc, argv, "+hV", options, &index);
        if (c == -1) break;
        if (index >= 0) {
            // Each option is written in full and given once: a shortened name
            // or a second value would be a guess at what was meant.
            const char* typed = argv[before] + 2;
            size_t length = std::strcspn(typed, "=");
            if (length != std::strlen(options[index].name) || std::strncmp(typed, options[index].name, length) != 0)
                return usage_error("unknown option: " + shown(argv[before]) + " (options are written in full)");
            if (seen[index]) return usage_error(std::string("--") + options[index].name + " is given twice");
            seen[index] = true;
        }
        switch (c) {
            case OPT_MACHINE:
                if (!*optarg) return usage_error("--machine needs a profile directory");
                o.machine_dir = optarg;
                o.machine_given = true;
                break;
            case OPT_HOST_ROOT:
                if (!*optarg) return usage_error("--host-root needs a directory");
                o.host_root = optarg;
                o.host_root_given = true;
                break;
            case OPT_DB_DIR:
                if (!*optarg) return usage_error("--db-dir needs a directory");
                o.db_dir = optarg;
                o.db_dir_given = true;
                break;
            case OPT_SHOW: {
                char* end = nullptr;
                long n = std::strtol(optarg, &end, 10);
                // Digits only: strtol would also take leading blanks and a sign.
                if (optarg[0] < '0' || optarg[0] > '9' || *end || n < 1 || n > 8)
                    return usage_error("--show takes a section number from 1 to 8");
                o.show = (int)n;
                break;
            }
            case OPT_REPORT:
                if (!*optarg) return usage_error("--report needs a file name, or - for standard output");
                o.report = optarg;
                o.report_given = true;
                break;
            case OPT_ENCODING:
                if (std::strcmp(optarg, "cp850") == 0)
                    o.encoding = cli::ReportEncoding::CP850;
                else if (std::strcmp(optarg, "cp1252") == 0)
                    o.encoding = cli::ReportEncoding::CP1252;
                else if (std::strcmp(optarg, "utf8") == 0)
                    o.encoding = cli::ReportEncoding::UTF8;
                else
                    return usage_error("--encoding takes cp850, cp1252 or utf8");
                o.encoding_given = true;
                break;
            case OPT_JSON:
                // The file may follow as the next argument, as for --report.
                o.json = "-";
                if (optarg) {
                    o.json = optarg;
                } else if (optind < argc && (argv[optind][0] != '-' || std::strcmp(argv[optind], "-") == 0)) {
                    o.json = argv[optind++];
                }
                if (o.json.empty()) return usage_error("--json needs a file name, or - for standard output");
                o.json_given = true;
                break;
            case OPT_CAPTURE:
                if (!*optarg) return usage_error("--capture needs a directory");
                o.capture = optarg;
                break;
            case OPT_FORCE: o.force = true; break;
            case 'h':
            case OPT_HELP:
                if (o.help) return usage_error("-h and --help are given twice");
                o.help = true;
                break;
            case 'V':
            case OPT_VERSION:
                if (o.version) return usage_error("-V and --version are given twice");
                o.version = true;
                break;
            default: {
                // The argument getopt stopped at: a cluster of short options
                // keeps optind where it was, anything else moves it on.
                const char* bad = optind == before ? argv[before] : argv[optind - 1];
                if (!bad) bad = "?";
                // A long option getopt knows but got no value for.
                if (bad[0] == '-' && bad[1] == '-' && optopt >= OPT_MACHINE)
                    return usage_error(std::string(bad) + " needs a value");
                return usage_error("unknown option: " + shown(bad));
            }
        }
    }
    if (optind < argc) return usage_error("unexpected argument: " + shown(argv[optind]));
    int modes = (o.show ? 1 : 0) + (o.report_given ? 1 : 0) + (o.json_given ? 1 : 0) + (o.capture.empty() ? 0 : 1);
    if (o.help || o.version) {
        if (modes || o.machine_given || o.db_dir_given || o.host_root_given || o.help + o.version > 1 || o.encoding_given || o.force)
            return usage_error("--help (-h) and --version (-V) stand alone");
        return 0;
    }
    if (o.machine_given && o.host_root_given) return usage_error("--machine and --host-root exclude each other");
    if (modes > 1) return usage_error("--show, --report, --json and --capture exclude each other");
    if (o.encoding_given && !o.report_given) return usage_error("--encoding belongs to --report");
    if (o.force && !o.report_given && !o.json_given) return usage_error("--force belongs to --report or --json");
    // The folders are checked before anything else happens, and their
    // errors read alike: "orvscan: --OPTION DIR: why".
    if (o.host_root_given) {
        std::string why = folder_problem(o.host_root);
        if (!why.empty()) {
            std::fprintf(stderr, "orvscan: --host-root %s: %s\n", shown(o.host_root.c_str()).c_str(), why.c_str());
            return 2;
        }
    }
    if (o.db_dir_given) {
        std::string why = "no such directory";
        if (!emu::set_database_dir(o.db_dir, why)) {
            std::fprintf(stderr, "orvscan: --db-dir %s: %s\n", shown(o.db_dir.c_str()).c_str(), why.c_str());
            return 2;
        }
    } else {
        emu::set_system_database_dir(ORVSCAN_SYSTEM_DB_DIR);
    }
    return 0;
}

// An exception that escapes where none may (a library's destructor that
// allocates while a half-built document is dropped) ends the run like any
// other failure: one line, the terminal given back, status 1.
[[noreturn]] void out_of_memory_at_terminate() {
    frontend::terminal_emergency_restore();
    const char* what = "orvscan: out of memory\n";
    try {
        if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
        what = "orvscan: internal error\n";
    } catch (const std::bad_alloc&) {
    } catch (...) {
        what = "orvscan: internal error\n";
    }
    ssize_t w = ::write(2, what, std::strlen(what));
    (void)w;
    std::_Exit(1);
}

int run(const Options& o) {
    // As compressors refuse to send compressed data to a terminal: code page
    // bytes there would be read as control sequences.
    // Judged again on the file opened: /dev/tty or /dev/stdout are terminals by another name.
    const char* advice = "write the report with --encoding utf8, or to a file";
    bool code_page = o.report_given && o.encoding != cli::ReportEncoding::UTF8;
    if (code_page && o.report == "-" && ::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "orvscan: standard output is a terminal: %s\n", advice);
        return 1;
    }
    emu::Machine m;
    try {
        if (o.machine_given) {
            profile::load_profile(o.machine_dir, m);
        } else {
            const host::HostFill fill = host::fill_from_host(m, host::HostFs(o.host_root_given ? o.host_root : "/"));
            if (o.host_root_given && fill.found.empty()) {
                // Most likely a wrong directory: say so rather than show an empty PC as this tree.
                std::string looked;
                for (const std::string& p : host::host_paths()) looked += "\n  " + p;
                std::fprintf(stderr,
                             "orvscan: warning: --host-root %s holds none of the files host mode reads; looked for:%s\n"
                             "orvscan: the processor shown is this machine's\n",
                             o.host_root.c_str(), looked.c_str());
            }
        }
    } catch (const std::bad_alloc&) {
        throw;  // said once, with the program's name, where every run ends
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvscan: %s\n", e.what());
        return 1;
    }
    // A database over the size limit counts as absent on every page; say
    // once why its names are missing.
    for (const std::string& name : cli::oversized_databases())
        std::fprintf(stderr, "orvscan: %s: larger than %u MB, not read\n", name.c_str(),
                     (unsigned)(DOS_DB_MAX_FILE_BYTES >> 20));

    if (o.show) {
        // No console: the screen is never touched and standard output is the real one.
        emu::attach(&m);
        int rc = program_show(o.show);
        emu::attach(nullptr);
        return finish_stdout(rc);
    }
    if (!o.capture.empty()) {
        std::string error;
        if (!cli::capture_machine(m, o.capture, o.machine_given     ? "the profile " + o.machine_dir
                                         : o.host_root_given ? "the tree " + o.host_root
                                                             : "this machine",
                                  error)) {
            std::fprintf(stderr, "orvscan: %s\n", error.c_str());
            return 1;
        }
        return 0;  // nothing went to standard output, closed or not
    }
    if (o.report_given || o.json_given) {
        emu::attach(&m);
        const Snapshot& s = program_start();
        std::string bytes = o.report_given
                                ? cli::report_bytes(s, o.encoding)
                                : cli::json_document(s, cli::this_run(!o.machine_given, o.host_root, o.machine_dir),
                                                     o.machine_given ? nullptr : &m.host_sources);
        emu::attach(nullptr);
        std::string error;
        const std::string& target = o.report_given ? o.report : o.json;
        if (!cli::write_output_file(target, bytes, o.force, error, code_page ? advice : "")) {
            std::fprintf(stderr, "orvscan: %s\n", error.c_str());
            return 1;
        }
        return target == "-" ? finish_stdout(0) : 0;
    }

    frontend::TerminalConsole term;
    // The pages say "DOS" either way; the window title tells this Linux
    // machine from a recorded profile.
    const cli::RunInfo info = cli::this_run(!o.machine_given, o.host_root, o.machine_dir);
    term.set_title(info.host ? "ORVSCAN \xE2\x80\x93 Linux-Host " + info.hostname
                             : "ORVSCAN \xE2\x80\x93 Profil " + info.profile);
    std::string error;
    if (!term.open(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    m.console = &term;
    emu::attach(&m);
    int rc;
    try {
        rc = program_main();
    } catch (...) {
        term.close();
        emu::attach(nullptr);
        throw;
    }
    term.close();
    emu::attach(nullptr);
    return finish_stdout(rc);
}

}  // namespace

namespace cli {

int run_command_line(int argc, char** argv) {
    // A file-size limit makes a write fail with EFBIG, which every writer
    // reports, instead of killing the program part-way.
    std::signal(SIGXFSZ, SIG_IGN);
    std::set_terminate(out_of_memory_at_terminate);
    // Nothing may leave the program as an exception: an allocation that
    // fails ends the run with one message, the terminal already given back.
    try {
        Options o;
        if (int rc = parse(argc, argv, o)) return rc;
        if (o.help) {
            std::fputs(USAGE, stdout);
            return finish_stdout(0);
        }
        if (o.version) {
            std::puts("orvscan " ORVSCAN_VERSION " " ORVSCAN_EDITION);
            return finish_stdout(0);
        }
        return run(o);
    } catch (const std::bad_alloc&) {
        std::fputs("orvscan: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvscan: %s\n", e.what());
        return 1;
    }
}

}  // namespace cli
