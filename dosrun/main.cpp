// orvscan-dos: the DOS program ORVSCAN.EXE run instruction by instruction on
// a machine profile, its firmware calls answered by the emulated PC.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/program.h"
#include "dos_process.h"
#include "key_script.h"
#include "platform/realmode.h"
#include "real_mode_cpu.h"
#include "sources/profile/profile.h"

namespace {

const char USAGE[] =
    "usage: orvscan-dos --machine DIR [--exe FILE] [--keys FILE] [--screens FILE]\n"
    "                   [--timeout SECONDS] [--stack-report FILE] [DOS ARGS...]\n"
    "       orvscan-dos --machine DIR --reference --keys FILE [--screens FILE]\n"
    "       orvscan-dos --help\n"
    "\n"
    "Runs the DOS program FILE (default build-dos/ORVSCAN.EXE) in real mode on an\n"
    "emulated x86 processor, on the machine profile in DIR: its interrupts, far\n"
    "calls to firmware, port reads and CPUID are answered by the same emulated PC\n"
    "as `orvscan --machine DIR`. DOS ARGS are its command tail (e.g. /S:4 or\n"
    "/R:REPORT.TXT). Its standard output is passed through byte for byte; files\n"
    "it writes land in the current directory.\n"
    "\n"
    "  --keys FILE      the bytes of FILE are the keys DOS console input returns\n"
    "                   (00h and the scan code for an extended key); without it\n"
    "                   every key read answers Esc, as the Linux build's emulated\n"
    "                   PC does without a keyboard\n"
    "  --screens FILE   write the 80x25 text screen (characters, then attributes\n"
    "                   in hex) to FILE each time the program waits for a key\n"
    "  --timeout S      stop a run still going after S seconds (default 60)\n"
    "  --stack-report FILE\n"
    "                   write to FILE how many bytes of its stack the program\n"
    "                   used (the block past its image starts filled with F6h)\n"
    "  --reference      run the Linux build's program instead of the EXE, with\n"
    "                   the same machine, keys and screens (for comparison)\n"
    "\n"
    "Exit status: the program's own (errorlevel); 100 when it waited for a key\n"
    "after the last one of --keys; 101 when it asked for something the emulated\n"
    "PC does not answer or the processor faulted (one line on standard error);\n"
    "102 when it timed out; 125 for a bad command line; 126 when the profile or\n"
    "the EXE cannot be loaded.\n";

constexpr int EXIT_OUT_OF_KEYS = 100;
constexpr int EXIT_UNANSWERED = 101;
constexpr int EXIT_TIMED_OUT = 102;
constexpr int EXIT_USAGE = 125;
constexpr int EXIT_LOAD = 126;

bool read_whole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

int usage_error(const std::string& what) {
    std::fprintf(stderr, "orvscan-dos: %s\n%s", what.c_str(), USAGE);
    return EXIT_USAGE;
}

struct OutOfKeys {};

// The end of conventional memory as DOS learns it from INT 12h (640 KB when
// the BIOS gives no usable answer), and never into the video memory.
uint16_t conventional_top() {
    Regs r{};
    int86(0x12, r);
    uint32_t kb = reg_x(r.eax);
    if (kb == 0 || kb > 640) kb = 640;
    return (uint16_t)(kb * 64);
}

// The name DOS gives the program: its file name in capitals in the root of C:.
std::string dos_name(const std::string& exe) {
    size_t cut = exe.find_last_of('/');
    std::string base = cut == std::string::npos ? exe : exe.substr(cut + 1);
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    }
    return "C:\\" + base;
}

}  // namespace

int main(int argc, char** argv) {
    std::string machine, exe = "build-dos/ORVSCAN.EXE", keys_file, screens_file, stack_file, tail;
    bool machine_given = false, keys_given = false, reference = false;
    double timeout_s = 60;
    int i = 1;
    for (; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        if (a == "--help") {
            if (argc != 2) return usage_error("--help takes nothing else");
            std::fputs(USAGE, stdout);
            return 0;
        } else if (a == "--machine") {
            if (!value(machine) || machine.empty()) return usage_error("--machine needs a directory");
            machine_given = true;
        } else if (a == "--exe") {
            if (!value(exe) || exe.empty()) return usage_error("--exe needs a file");
        } else if (a == "--keys") {
            if (!value(keys_file)) return usage_error("--keys needs a file");
            keys_given = true;
        } else if (a == "--screens") {
            if (!value(screens_file) || screens_file.empty()) return usage_error("--screens needs a file");
        } else if (a == "--stack-report") {
            if (!value(stack_file) || stack_file.empty()) return usage_error("--stack-report needs a file");
        } else if (a == "--timeout") {
            // Plain decimal digits with an optional fraction: strtod would
            // also take blanks, signs, exponents and hex.
            std::string v;
            if (!value(v) || v.empty() || v.find_first_not_of("0123456789.") != std::string::npos ||
                v.find('.') != v.rfind('.') || v.front() == '.' || v.back() == '.')
                return usage_error("--timeout needs a number of seconds (digits, at least 0.001)");
            timeout_s = std::strtod(v.c_str(), nullptr);
            if (!(timeout_s >= 0.001 && timeout_s < 86400))
                return usage_error("--timeout needs a number of seconds (digits, at least 0.001)");
        } else if (a == "--reference") {
            reference = true;
        } else if (a == "--") {
            i++;
            break;
        } else if (a.rfind("--", 0) == 0) {
            return usage_error("unknown option " + a);
        } else {
            break;
        }
    }
    for (; i < argc; i++) tail += std::string(" ") + argv[i];
    if (!machine_given) return usage_error("--machine DIR is required");
    // DOS passes at most 126 characters: a longer tail is the caller's error.
    if (tail.size() > 126) return usage_error("the DOS arguments are longer than the 126 characters DOS passes");
    if (reference && (!keys_given || !tail.empty()))
        return usage_error("--reference needs --keys and takes no DOS arguments");
    if (reference && !stack_file.empty()) return usage_error("--stack-report is for the DOS program, not --reference");

    std::string keys;
    if (keys_given && !read_whole(keys_file, keys)) {
        std::fprintf(stderr, "orvscan-dos: %s: cannot be read\n", keys_file.c_str());
        return EXIT_LOAD;
    }
    FILE* screens = nullptr;
    if (!screens_file.empty() && !(screens = std::fopen(screens_file.c_str(), "wb"))) {
        std::fprintf(stderr, "orvscan-dos: %s: cannot be written\n", screens_file.c_str());
        return EXIT_LOAD;
    }
    FILE* stack = nullptr;
    if (!stack_file.empty() && !(stack = std::fopen(stack_file.c_str(), "w"))) {
        std::fprintf(stderr, "orvscan-dos: %s: cannot be written\n", stack_file.c_str());
        if (screens) std::fclose(screens);
        return EXIT_LOAD;
    }
    struct Closer {
        FILE* f;
        ~Closer() {
            if (f) std::fclose(f);
        }
    } closer{screens}, stack_closer{stack};

    emu::Machine m;
    try {
        profile::load_profile(machine, m);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return EXIT_LOAD;
    }

    if (reference) {
        dosrun::KeyScript con(keys, screens, [] { throw OutOfKeys(); });
        m.console = &con;
        emu::attach(&m);
        int rc;
        try {
            rc = program_main();
        } catch (const OutOfKeys&) {
            rc = EXIT_OUT_OF_KEYS;
        }
        emu::attach(nullptr);
        std::fflush(stdout);
        return rc;
    }

    std::string image;
    if (!read_whole(exe, image)) {
        std::fprintf(stderr, "orvscan-dos: %s: cannot be read\n", exe.c_str());
        return EXIT_LOAD;
    }
    dosrun::KeyScript con(keys, screens, [] {});
    if (keys_given) m.console = &con;
    emu::attach(&m);
    uint16_t top = conventional_top();
    emu::attach(nullptr);
    dosrun::DosProcess p;
    std::string error;
    if (!dosrun::load_mz(m, image, tail, dos_name(exe), top, p, error)) {
        std::fprintf(stderr, "orvscan-dos: %s: %s\n", exe.c_str(), error.c_str());
        return EXIT_LOAD;
    }
    dosrun::RunResult r = dosrun::run_program(m, p, (uint32_t)(timeout_s * 1000));
    std::fflush(stdout);
    if (stack) std::fprintf(stack, "%u\n", (unsigned)dosrun::stack_used(m, p));
    switch (r.end) {
        case dosrun::RunEnd::EXITED: return r.exit_code;
        case dosrun::RunEnd::OUT_OF_KEYS: return EXIT_OUT_OF_KEYS;
        case dosrun::RunEnd::TIMED_OUT:
            std::fprintf(stderr, "orvscan-dos: %s\n", r.what.c_str());
            return EXIT_TIMED_OUT;
        default:
            std::fprintf(stderr, "orvscan-dos: %s\n", r.what.c_str());
            return EXIT_UNANSWERED;
    }
}
