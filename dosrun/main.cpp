// orvscan-dos: the DOS program ORVSCAN.EXE run instruction by instruction on
// a machine profile, its firmware calls answered by the emulated PC.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "dos_process.h"
#include "key_script.h"
#include "platform/realmode.h"
#include "real_mode_cpu.h"
#include "sources/profile/profile.h"

namespace {

// Limits, defaults and exit codes are spelled out here as text but kept as values elsewhere
// (INPUT_LIMIT, SCREENS_LIMIT, FileLimits, timeout_s, the EXIT_ constants), so a change to one of
// them needs the same change here.
const char USAGE[] =
    "usage: orvscan-dos --machine DIR [--exe FILE] [--keys FILE | --stdin FILE]\n"
    "                   [--screens FILE] [--timeout SECONDS] [--stack-report FILE]\n"
    "                   [--cpu 8086|286|386] [--critical-error N[,nofail]]\n"
    "                   [--all-files] [DOS ARGS...]\n"
    "       orvscan-dos --machine DIR --reference --keys FILE [--screens FILE]\n"
    "       orvscan-dos --help\n"
    "\n"
    "Runs the DOS program FILE (default build-dos/ORVSCAN.EXE) in real mode on an\n"
    "emulated x86 processor, on the machine profile in DIR: its interrupts, far\n"
    "calls to firmware, port reads and CPUID are answered by the same emulated PC\n"
    "as `orvscan --machine DIR`. DOS ARGS are its command tail (e.g. /S:4 or\n"
    "/R:REPORT.TXT). Its standard output is passed through byte for byte.\n"
    "\n"
    "The program's files are those of the current directory and the folders\n"
    "below it, with your file access there: it may read, write, rename and\n"
    "delete them. A name starting at the root (\\) or holding \"..\" is not\n"
    "found unless --all-files is given. It may write 64 MB to files in all (past\n"
    "that its disk is full) and 64 MB to standard output and error.\n"
    "\n"
    "  --keys FILE      the bytes of FILE are the keys DOS console input returns\n"
    "                   (00h and the scan code for an extended key; 03h is\n"
    "                   Ctrl-C, which calls the program's INT 23h handler);\n"
    "                   without it every key read answers Esc, as the Linux\n"
    "                   build's emulated PC does without a keyboard\n"
    "  --stdin FILE     standard input is redirected to FILE (ORVSCAN < FILE):\n"
    "                   device information of handle 0 says file, reads by\n"
    "                   handle give its bytes and 0 at its end; console input\n"
    "                   takes them too and stops the run (100) past the end\n"
    "  --screens FILE   write the 80x25 text screen (characters, then attributes\n"
    "                   in hex) to FILE each time the program waits for a key,\n"
    "                   and at the end the screen, the cursor and the colour of\n"
    "                   palette register 6\n"
    "  --timeout S      stop a run still going after S seconds (default 60)\n"
    "  --stack-report FILE\n"
    "                   write to FILE how many bytes of its stack the program\n"
    "                   used (the block past its image starts filled with F6h)\n"
    "  --cpu MODEL      FLAGS as an 8086 (bits 12-15 always set after PUSHF),\n"
    "                   a 286 in real mode (always clear) or a 386 (AC and ID\n"
    "                   fixed); default: the profile's processor\n"
    "  --critical-error N[,nofail]\n"
    "                   the Nth write to a file meets a critical error (write\n"
    "                   fault on C:, Fail, Retry and Ignore allowed; with\n"
    "                   nofail Fail is not), answered by the program's INT 24h\n"
    "                   handler\n"
    "  --all-files      let the program reach every file you can (\\ is the root\n"
    "                   of the Linux file system)\n"
    "  --reference      run the Linux build's program instead of the EXE, with\n"
    "                   the same machine, keys and screens (for comparison)\n"
    "\n"
    "FILE of --exe and --keys is a regular file of at most 1 MB; they and the\n"
    "profile are read before --screens and --stack-report are opened, and an\n"
    "output that is one of the inputs is refused.\n"
    "\n"
    "Exit status: the program's own (errorlevel); 100 when it waited for a key\n"
    "after the last one of --keys or --stdin; 101 when it asked for something\n"
    "the emulated PC does not answer or the processor faulted (one line on\n"
    "standard error); 102 when it timed out; 103 when it ended with interrupt\n"
    "vectors not as it found them; 104 when DOS ended it (a Ctrl-C or critical\n"
    "error met DOS's own handler, or the program answered Abort); 105 when an\n"
    "output could not be written in full (a write error, or 64 MB of files,\n"
    "console output or --screens reached); 125 for a bad command line; 126 when\n"
    "the profile, the EXE or the keys cannot be loaded or an output cannot be\n"
    "opened.\n";

constexpr int EXIT_OUT_OF_KEYS = 100;
constexpr int EXIT_UNANSWERED = 101;
constexpr int EXIT_TIMED_OUT = 102;
constexpr int EXIT_VECTORS_LEFT = 103;
constexpr int EXIT_ENDED_BY_DOS = 104;
constexpr int EXIT_OUTPUT = 105;
constexpr int EXIT_USAGE = 125;
constexpr int EXIT_LOAD = 126;

// The largest --exe or --keys taken: more than conventional memory holds.
constexpr size_t INPUT_LIMIT = 1u << 20;

// Device and inode number identify a file whatever path leads to it, so hard links, symbolic links
// followed on opening and different spellings of a name all compare equal.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

// A whole input: a regular file of at most INPUT_LIMIT bytes, opened
// without waiting (a FIFO would hold the run before its time limit starts).
bool read_input(const std::string& path, std::string& out, std::vector<FileId>& inputs, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    // The checks look at the opened descriptor and not at the path, so they hold for the very file
    // that is read below, even if the name is given to another file meanwhile.
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode)) ok = false, why = "not a regular file";
    else if ((uint64_t)st.st_size > INPUT_LIMIT) ok = false, why = "larger than 1 MB";
    out.clear();
    char buf[65536];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false, why = std::strerror(errno);
        if (n <= 0) break;
        out.append(buf, (size_t)n);
        // The size is checked again while reading, because the file may have grown since fstat.
        if (out.size() > INPUT_LIMIT) ok = false, why = "larger than 1 MB";
    }
    ::close(fd);
    // Remembered so that open_output can refuse the same file later; an input that failed ends the
    // run anyway.
    if (ok) inputs.push_back({st.st_dev, st.st_ino});
    return ok;
}

// Every entry of the profile directory counts as an input.
void profile_inputs(const std::string& dir, std::vector<FileId>& inputs) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        struct stat st;
        // The flag 0 follows symbolic links, so the target is recorded, which is also what
        // open_output would reach. Directories are passed over and not entered.
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && !S_ISDIR(st.st_mode)) inputs.push_back({st.st_dev, st.st_ino});
    }
    ::closedir(d);
}

// An output, created when missing. One that exists must be a regular file,
// a device or a pipe with a reader (never waited for) and none of the inputs
// or outputs in `taken`; a regular file is emptied only then. Null with the
// reason in `why`.
FILE* open_output(const std::string& path, std::vector<FileId>& taken, std::string& why) {
    const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    bool created = true;
    // O_EXCL makes the open fail when the name exists, which tells a file created here from one
    // that was there before. Only the former may be removed again on failure.
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        // Opened without O_TRUNC: the old contents must survive until the checks below have
        // passed.
        fd = ::open(path.c_str(), flags);
    }
    if (fd < 0) {
        why = errno == ENXIO ? "a FIFO that nothing reads" : std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) why = std::strerror(errno);
    for (const FileId& id : taken)
        if (ok && id == FileId{st.st_dev, st.st_ino}) ok = false, why = "is an input or another output of this run";
    if (ok && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode))
        ok = false, why = "not a file, a device or a pipe";
    // Emptying comes last, after the comparison with `taken`; done earlier, it would destroy an
    // input before it could be refused.
    if (ok && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) ok = false, why = std::strerror(errno);
    FILE* f = ok ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        // If ok is still true, fdopen is what failed and errno holds its reason; otherwise why was
        // filled in by the check that failed.
        if (ok) why = std::strerror(errno);
        ::close(fd);
        if (created) ::unlink(path.c_str());
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Later outputs are compared with this one too, so --screens and --stack-report cannot name
    // the same file, nor both name /dev/null.
    taken.push_back({st.st_dev, st.st_ino});
    return f;
}

// Closes an output; false (said on standard error) when a byte of it did not arrive.
bool close_output(FILE* f, const std::string& name) {
    // Null stands for an output that was not asked for, which lets main close both without testing
    // them.
    if (!f) return true;
    // fflush reports the bytes still in the buffer, ferror a write that failed earlier in the run;
    // either one means the file is incomplete.
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    int err = errno;
    // fclose runs in every case, to release the stream, and can itself report a late write error.
    // The errno of the first failure is kept, since fclose may overwrite it.
    if (std::fclose(f) != 0 && ok) ok = false, err = errno;
    if (!ok) std::fprintf(stderr, "orvscan-dos: %s: cannot be written: %s\n", name.c_str(), std::strerror(err ? err : EIO));
    return ok;
}

int usage_error(const std::string& what) {
    std::fprintf(stderr, "orvscan-dos: %s\n%s", what.c_str(), USAGE);
    return EXIT_USAGE;
}

// Thrown by the key script's callback to unwind program_main back to main. The callback may not
// return normally to a program that waits for a key it will never get.
struct OutOfKeys {};

// The end of conventional memory as DOS learns it from INT 12h (640 KB when
// the BIOS gives no usable answer), and never into the video memory.
uint16_t conventional_top() {
    Regs r{};
    // The machine has to be attached for this call, as main does around it.
    int86(0x12, r);
    uint32_t kb = reg_x(r.eax);
    if (kb == 0 || kb > 640) kb = 640;
    // A kilobyte is 64 paragraphs: 639 gives segment 9FC0h, and the upper limit of 640 gives
    // A000h, where video memory begins.
    return (uint16_t)(kb * 64);
}

// The name DOS gives the program: its file name in capitals in the root of C:.
std::string dos_name(const std::string& exe) {
    // For example, build-dos/orvscan.exe becomes C:\ORVSCAN.EXE. Without a slash the whole string
    // is the file name.
    size_t cut = exe.find_last_of('/');
    std::string base = cut == std::string::npos ? exe : exe.substr(cut + 1);
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    }
    return "C:\\" + base;
}

}  // namespace

// Parses the options, reads the inputs, opens the outputs, then runs either the Linux program or
// the EXE on the same emulated machine. Both ways meet again where the outputs are closed, and an
// output that failed replaces the run's own exit status. Errors found before the run return at
// once with EXIT_USAGE or EXIT_LOAD.
int main(int argc, char** argv) {
    std::string machine, exe = "build-dos/ORVSCAN.EXE", keys_file, screens_file, stack_file, tail;
    bool machine_given = false, keys_given = false, stdin_given = false, reference = false, all_files = false;
    double timeout_s = 60;
    dosrun::RunOptions options;
    int i = 1;
    for (; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like and moves i past it, so "--keys --exe"
        // names a key file called "--exe". At the end of the line it returns false and leaves v
        // unchanged.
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
        } else if (a == "--stdin") {
            // Shares keys_file with --keys; the two flags record which option was given, and
            // giving both is refused after the loop.
            if (!value(keys_file)) return usage_error("--stdin needs a file");
            stdin_given = true;
        } else if (a == "--cpu") {
            std::string v;
            if (!value(v)) return usage_error("--cpu needs 8086, 286 or 386");
            if (v == "8086") options.cpu = dosrun::CpuModel::I8086;
            else if (v == "286") options.cpu = dosrun::CpuModel::I286;
            else if (v == "386") options.cpu = dosrun::CpuModel::I386;
            else return usage_error("--cpu needs 8086, 286 or 386");
        } else if (a == "--critical-error") {
            std::string v;
            char* end = nullptr;
            unsigned long n = 0;
            // The suffix is 7 characters long and something must stand before it: "3,nofail"
            // leaves "3", while ",nofail" alone is not cut and then fails as a number.
            if (value(v) && v.size() > 7 && v.compare(v.size() - 7, 7, ",nofail") == 0) {
                options.critical_no_fail = true;
                v.resize(v.size() - 7);
            }
            // A missing value leaves v empty and is caught first. The comma expression stores n
            // and then tests *end, so characters after the digits are refused. A number too large
            // for strtoul comes back as its maximum and fails the upper limit.
            if (v.empty() || (n = std::strtoul(v.c_str(), &end, 10), *end) || n == 0 || n > 1000000)
                return usage_error("--critical-error needs a write number from 1 (and ,nofail)");
            options.critical_write = (unsigned)n;
        } else if (a == "--screens") {
            if (!value(screens_file) || screens_file.empty()) return usage_error("--screens needs a file");
        } else if (a == "--stack-report") {
            if (!value(stack_file) || stack_file.empty()) return usage_error("--stack-report needs a file");
        } else if (a == "--timeout") {
            // Plain decimal digits with an optional fraction: strtod would
            // also take blanks, signs, exponents and hex.
            std::string v;
            // One point at most, with a digit on both sides: "2" and "1.5" pass, while ".5", "5."
            // and "1.2.3" do not.
            if (!value(v) || v.empty() || v.find_first_not_of("0123456789.") != std::string::npos ||
                v.find('.') != v.rfind('.') || v.front() == '.' || v.back() == '.')
                return usage_error("--timeout needs a number of seconds (digits, at least 0.001)");
            timeout_s = std::strtod(v.c_str(), nullptr);
            // The bounds make the later conversion to milliseconds fit: 0.001 gives 1, not 0, and
            // anything below a day stays under 86,400,000, within 32 bits.
            if (!(timeout_s >= 0.001 && timeout_s < 86400))
                return usage_error("--timeout needs a number of seconds (digits, at least 0.001)");
        } else if (a == "--reference") {
            reference = true;
        } else if (a == "--all-files") {
            all_files = true;
        } else if (a == "--") {
            // Everything after "--" belongs to the DOS program, even an argument that itself
            // starts with two dashes.
            i++;
            break;
        } else if (a.rfind("--", 0) == 0) {
            return usage_error("unknown option " + a);
        } else {
            // The first argument that is not an option starts the command tail, so options must
            // come before it: in "/S:4 --exe X" all three words go to the program.
            break;
        }
    }
    // Each argument gets a blank in front, as in a tail typed after the program name: /S:4 and /Q
    // become " /S:4 /Q". The blanks count towards the 126 characters.
    for (; i < argc; i++) tail += std::string(" ") + argv[i];
    if (!machine_given) return usage_error("--machine DIR is required");
    // DOS passes at most 126 characters: a longer tail is the caller's error.
    if (tail.size() > 126) return usage_error("the DOS arguments are longer than the 126 characters DOS passes");
    if (keys_given && stdin_given) return usage_error("--keys and --stdin are two kinds of key input: one of them");
    // The option cannot set critical_write to 0, so any other value here means it was given.
    if (reference && (stdin_given || options.cpu != dosrun::CpuModel::PROFILE || options.critical_write))
        return usage_error("--stdin, --cpu and --critical-error are for the DOS program, not --reference");
    // The reference run takes all its keys from the script, so it cannot do without one.
    if (reference && (!keys_given || !tail.empty()))
        return usage_error("--reference needs --keys and takes no DOS arguments");
    if (reference && !stack_file.empty()) return usage_error("--stack-report is for the DOS program, not --reference");
    if (reference && all_files) return usage_error("--all-files is for the DOS program, not --reference");

    // A file-size limit makes a write fail, which is reported, instead of
    // ending the run part-way.
    std::signal(SIGXFSZ, SIG_IGN);

    // Every input is read before any output is opened: an output named like
    // an input is refused, never emptied first.
    std::vector<FileId> taken;
    std::string keys, image, why;
    // `taken` starts here with the inputs, then gets the profile's files, then each output as it
    // is opened.
    if ((keys_given || stdin_given) && !read_input(keys_file, keys, taken, why)) {
        std::fprintf(stderr, "orvscan-dos: %s: cannot be read: %s\n", keys_file.c_str(), why.c_str());
        return EXIT_LOAD;
    }
    if (!reference && !read_input(exe, image, taken, why)) {
        std::fprintf(stderr, "orvscan-dos: %s: cannot be read: %s\n", exe.c_str(), why.c_str());
        return EXIT_LOAD;
    }
    emu::Machine m;
    try {
        // Loading reports failure by an exception, whose text is printed as it stands.
        profile::load_profile(machine, m);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return EXIT_LOAD;
    }
    // This must come before the first open_output, or an output named like a profile file would be
    // emptied instead of refused.
    profile_inputs(machine, taken);

    FILE* screens = nullptr;
    if (!screens_file.empty() && !(screens = open_output(screens_file, taken, why))) {
        std::fprintf(stderr, "orvscan-dos: %s: cannot be written: %s\n", screens_file.c_str(), why.c_str());
        return EXIT_LOAD;
    }
    FILE* stack = nullptr;
    if (!stack_file.empty() && !(stack = open_output(stack_file, taken, why))) {
        std::fprintf(stderr, "orvscan-dos: %s: cannot be written: %s\n", stack_file.c_str(), why.c_str());
        // The screens file is already open by now and nothing closes it on return, so each early
        // exit from here on closes what was opened before it.
        close_output(screens, screens_file);
        return EXIT_LOAD;
    }

    // Has no starting value: each branch below must set it, which the switch ensures with its
    // default case.
    int rc;
    // The Linux program is stopped at the end of the keys by an exception;
    // the DOS program's run stops itself.
    dosrun::KeyScript con(keys, screens,
                          reference ? std::function<void()>([] { throw OutOfKeys(); }) : std::function<void()>([] {}));
    if (reference) {
        // The machine keeps a pointer to con, so con must live as long as the program runs.
        m.console = &con;
        emu::attach(&m);
        try {
            rc = program_main();
        } catch (const OutOfKeys&) {
            // Reached when the script ran out; the rest of program_main was skipped, and the
            // machine still holds the screen as it was at that wait.
            rc = EXIT_OUT_OF_KEYS;
        }
        if (screens) std::fputs(dosrun::end_state(m).c_str(), screens);
        emu::attach(nullptr);
    } else {
        // Without a script the machine keeps the console it has after loading. Then con is never
        // asked for a key, and --screens receives just the end state.
        if (keys_given || stdin_given) m.console = &con;
        // Attached just for the INT 12h call in conventional_top; run_program is given the machine
        // directly.
        emu::attach(&m);
        uint16_t top = conventional_top();
        emu::attach(nullptr);
        dosrun::DosProcess p;
        std::string error;
        // The loader checks the header, the tail and the size before it writes to memory, and
        // nothing has run when it fails; the outputs opened above are closed empty.
        if (!dosrun::load_mz(m, image, tail, dos_name(exe), top, p, error)) {
            std::fprintf(stderr, "orvscan-dos: %s: %s\n", exe.c_str(), error.c_str());
            close_output(screens, screens_file);
            close_output(stack, stack_file);
            return EXIT_LOAD;
        }
        // Both --keys and --stdin feed the same key script; this flag is what tells the run that
        // handle 0 is a file.
        options.stdin_redirected = stdin_given;
        // For example, 1.5 seconds become 1500 ms; a fraction of a millisecond is cut off.
        options.timeout_ms = (uint32_t)(timeout_s * 1000);
        options.files.whole_file_system = all_files;
        dosrun::RunResult r = dosrun::run_program(m, p, options);
        if (screens) std::fputs(dosrun::end_state(m).c_str(), screens);
        // Measured after the run from the fill bytes still in memory, with p as the loader set it:
        // its stack pointer is the one at the start, not the current one.
        if (stack) std::fprintf(stack, "%u\n", (unsigned)dosrun::stack_used(m, p));
        switch (r.end) {
            // The program's errorlevel becomes the exit status and nothing is printed; running out
            // of keys is silent too.
            case dosrun::RunEnd::EXITED: rc = r.exit_code; break;
            case dosrun::RunEnd::OUT_OF_KEYS: rc = EXIT_OUT_OF_KEYS; break;
            case dosrun::RunEnd::VECTORS_LEFT:
                // The errorlevel goes into the message because the exit status no longer carries
                // it.
                std::fprintf(stderr, "orvscan-dos: %s (errorlevel %d)\n", r.what.c_str(), r.exit_code);
                rc = EXIT_VECTORS_LEFT;
                break;
            case dosrun::RunEnd::ENDED_BY_DOS:
                std::fprintf(stderr, "orvscan-dos: %s\n", r.what.c_str());
                rc = EXIT_ENDED_BY_DOS;
                break;
            case dosrun::RunEnd::TIMED_OUT:
                std::fprintf(stderr, "orvscan-dos: %s\n", r.what.c_str());
                rc = EXIT_TIMED_OUT;
                break;
            // Any ending not named above counts as a request that was not answered.
            default:
                std::fprintf(stderr, "orvscan-dos: %s\n", r.what.c_str());
                rc = EXIT_UNANSWERED;
                break;
        }
        // Checked after the switch, so a reached limit replaces the status whatever way the
        // program ended, since its output is incomplete.
        if (r.write_limit_reached) {
            std::fprintf(stderr, "orvscan-dos: the program reached its 64 MB of files or of console output\n");
            rc = EXIT_OUTPUT;
        }
    }
    // The run's outputs: one that did not arrive whole makes the run fail.
    bool written = close_output(screens, screens_file);
    // close_output stands before the && so that the stack report is closed even when the screens
    // file failed; the other way round it would be skipped.
    written = close_output(stack, stack_file) && written;
    // Leaving screens out is no write error, so closing the file did not show it and it has to be
    // asked for separately.
    if (con.screens_cut()) {
        std::fprintf(stderr, "orvscan-dos: %s: the screens reached 64 MB; the rest were left out\n",
                     screens_file.c_str());
        written = false;
    }
    // fflush covers what is still buffered, ferror a write that failed earlier, whose error a
    // later flush need not repeat.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "orvscan-dos: standard output: cannot be written: %s\n", std::strerror(errno ? errno : EIO));
        written = false;
    }
    // A failed output outranks the run's own result: a program that ended with errorlevel 0 still
    // gives 105 when its screens did not arrive whole.
    return written ? rc : EXIT_OUTPUT;
}
