// Entry point of the port: chooses the machine and the front end, then runs
// the program on them.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "emu/machine.h"
#include "frontend/terminal.h"
#include "sources/host/host.h"
#include "sources/profile/profile.h"

namespace {

// Printed to standard output for --help and to standard error after a usage error; the range given
// for N must agree with the check in main.
const char USAGE[] =
    "Usage: orvscan [--machine DIR | --host-root DIR] [--show N]\n"
    "       orvscan --help | --version\n"
    "\n"
    "Orvendal Hardware Probe: the hardware information of this machine, or of the\n"
    "machine profile in DIR, in a full-screen menu on the terminal (/dev/tty).\n"
    "\n"
    "  --machine DIR  use the machine profile DIR/machine.toml instead of this machine\n"
    "  --host-root DIR  read this machine's /sys, /proc and /dev below DIR (a copied tree)\n"
    "  --show N       print section N (1-8) to standard output and end, without the menu\n"
    "  --help         show this help and end\n"
    "  --version      show the version and end\n";

// msg may be null, and then only the usage text is printed. The 2 becomes the exit status, which
// tells a wrong command line from the 1 given when the machine or the terminal cannot be opened.
int usage_error(const char* msg) {
    if (msg) std::fprintf(stderr, "orvscan: %s\n", msg);
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    static const option options[] = {
        {"machine", required_argument, nullptr, 'm'},
        {"host-root", required_argument, nullptr, 'r'},
        {"show", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    std::string machine_dir;
    std::string host_root;
    bool root_given = false;
    int show = 0;
    // Silences getopt's own messages, since the default case below words its own.
    opterr = 0;
    for (;;) {
        // The empty short-option string leaves long options only; the letters in the table are
        // just return values for the switch.
        int c = getopt_long(argc, argv, "", options, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'm': machine_dir = optarg; break;
            case 'r':
                host_root = optarg;
                root_given = true;
                break;
            case 's': {
                char* end = nullptr;
                long n = std::strtol(optarg, &end, 10);
                // `3x` fails because end stops at the x, and an empty argument has its own test
                // because strtol leaves end on the terminator there. A number too large for long
                // is clamped by strtol and so still fails the range test.
                if (!*optarg || *end || n < 1 || n > 8) return usage_error("--show takes a section number from 1 to 8");
                show = (int)n;
                break;
            }
            // Ends at once, so options further right are not looked at: `--help --show 9` prints
            // the help, while `--show 9 --help` is a usage error.
            case 'h': std::fputs(USAGE, stdout); return 0;
            case 'V': std::puts("orvscan 1.1 DE"); return 0;
            default: {
                std::string msg = "unknown option or missing value: ";
                // getopt_long has already moved optind past a refused long option, hence the minus
                // one.
                msg += (optind > 0 && optind <= argc) ? argv[optind - 1] : "?";
                return usage_error(msg.c_str());
            }
        }
    }
    if (optind < argc) {
        std::string msg = std::string("unexpected argument: ") + argv[optind];
        return usage_error(msg.c_str());
    }

    // root_given is kept apart from the string so that an empty --host-root still counts as given
    // and is then refused as no directory.
    if (!machine_dir.empty() && root_given) return usage_error("--machine and --host-root exclude each other");
    if (root_given) {
        std::error_code ec;
        // The error_code overload reports a missing path as false instead of throwing, which
        // matters because no try block covers this line.
        if (!std::filesystem::is_directory(host_root, ec)) {
            std::fprintf(stderr, "orvscan: --host-root %s: not a directory\n", host_root.c_str());
            return 1;
        }
    }

    emu::Machine m;
    try {
        if (!machine_dir.empty()) {
            emu::load_profile(machine_dir, m);
        } else {
            emu::host::fill_from_host(m, emu::host::HostFs(root_given ? host_root : "/"));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    if (show) {
        // No console: the screen is never touched and standard output is the real one.
        emu::attach(&m);
        int rc = program_show(show);
        // m is local to main, so it is detached before it is destroyed.
        emu::attach(nullptr);
        return rc;
    }

    // Opened only after the machine is loaded, so a loading error is printed before the terminal
    // is taken over. Being declared after m, term is also destroyed before it.
    emu::TerminalConsole term;
    std::string error;
    if (!term.open(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    m.console = &term;
    emu::attach(&m);
    int rc = program_main();
    term.close();
    emu::attach(nullptr);
    return rc;
}
