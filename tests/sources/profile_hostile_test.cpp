// Profile files as a hostile or careless user leaves them: unreadable files,
// FIFOs and oversized files, the same key or number twice, out-of-range PCI
// addresses. Each is refused with one line that names the file and exit 1.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emu/machine.h"
#include "sources/profile/profile.h"
#include "support/harness.h"

namespace {

using testing_support::TempDir;

using testing_support::ProgramRun;

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// `orvscan --machine DIR --show 8` as a child process.
ProgramRun run_show8(const std::string& dir) {
    return testing_support::run_program("--machine '" + dir + "' --show 8");
}

const std::string PCI_TOML =
    "[pci]\ninstall = { ah = 0, al = 1, bx = 0x0210, cl = 0, edx = 0x20494350 }\nconfig = \"pci.txt\"\n";

std::string repeated(const std::string& s, size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++) r += s;
    return r;
}

// "x = [1,1,...,1]" of about `size` bytes: a file of nothing but values.
std::string long_array(size_t size) {
    std::string s = "x = [";
    s.reserve(size + 4);
    while (s.size() + 4 < size) s += "1,";
    return s + "1]\n";
}

std::string pci_function(const std::string& address) {
    std::string s = address + " Host bridge\n";
    for (int off = 0; off < 0x40; off += 0x10) {
        char row[8];
        std::snprintf(row, sizeof row, "%02x:", off);
        s += row;
        for (int i = 0; i < 16; i++) s += " 00";
        s += "\n";
    }
    return s;
}

}  // namespace

TEST(ProfileHostile, RefusedWithOneLineAndExitOne) {
    struct Case {
        const char* what;
        std::string toml;                 // machine.toml, unless `link` replaces it
        const char* file;                 // a companion file, or nullptr
        std::string content;              // its content
        const char* link;                 // machine.toml (or the companion file) is a link to this
        std::string expect;               // the line after "DIR/"
    };
    const std::string img = "[memory]\nimages = [ { file = \"mem.bin\", at = 0 } ]\n";
    const std::vector<Case> cases = {
        // A read error is not an empty file.
        {"machine.toml with an I/O error", "", nullptr, "", "/proc/self/mem",
         "machine.toml: cannot read: Input/output error"},
        {"image with an I/O error", img, "mem.bin", "", "/proc/self/mem",
         "machine.toml: memory.images[0].file: cannot read DIR/mem.bin: Input/output error"},
        {"pci.txt with an I/O error", PCI_TOML, "pci.txt", "", "/proc/self/mem",
         "machine.toml: pci.config: cannot read DIR/pci.txt: Input/output error"},
        // Reads of it succeed; it is simply far larger than any profile.
        {"machine.toml a link to the page map", "", nullptr, "", "/proc/self/pagemap",
         "machine.toml: larger than 1 MB"},
        {"machine.toml a directory", "", nullptr, "", "/", "machine.toml: cannot read: not a regular file"},
        // One long array: refused before it is read, let alone parsed.
        {"16 MB machine.toml", long_array(16u << 20), nullptr, "", nullptr, "machine.toml: larger than 1 MB"},
        // The parser's own words, at the value it refused. toml++ 3.3 shows a
        // quoted key garbled ('"333333" ' for "3333"); the line is right.
        {"a key given twice", "[ports]\n\"3333\" = 1\n\"3333\" = 2\n", nullptr, "", nullptr,
         "machine.toml:3:10: Error while parsing key-value pair: cannot redefine existing integer '\"333333\" '"},
        {"a key given twice in an inline table", "[bios]\nint12 = { ax = 1, bx = 2, ax = 3 }\n", nullptr, "", nullptr,
         "machine.toml:2:32: Error while parsing key-value pair: cannot redefine existing integer 'ax'"},
        {"a dotted key through a value", "[bios]\nint12.ax = 1\nint12.ax.x = 2\n", nullptr, "", nullptr,
         "machine.toml:3:7: Error while parsing key-value pair: cannot redefine existing integer as dotted key-value "
         "pair"},
        // Keys and values deeper than any profile uses are refused before the
        // parser, which recurses per part, sees them.
        {"a dotted key of 150,000 parts", "a" + repeated(".a", 149999) + " = 1\n", nullptr, "", nullptr,
         "machine.toml:1:1: key of more than 8 parts (no profile key has so many)"},
        {"a table header of 150,000 parts", "# deep\n[ a" + repeated(".a", 149999) + "]\n", nullptr, "", nullptr,
         "machine.toml:2:3: key of more than 8 parts (no profile key has so many)"},
        {"a deep key in an inline table", "[bios]\nint12 = { ax = 1, \"b\".c.d.e.f.g.h.i.j = 2 }\n", nullptr, "",
         nullptr, "machine.toml:2:19: key of more than 8 parts (no profile key has so many)"},
        {"arrays nested nine deep", "x = [[[[[[[[[1]]]]]]]]]\n", nullptr, "", nullptr,
         "machine.toml:1:13: arrays and inline tables nested more than 8 deep (no profile value is)"},
        {"eight parts and eight levels are still TOML", "a.b.c.d.e.f.g.h = [[[[[[[{ x = 1 }]]]]]]]\n", nullptr, "",
         nullptr, "machine.toml: a: unknown key (allowed here: description, memory, ports, video, dos, bios, xms, "
                  "pci, cpu, sysconf, mca, pnp)"},
        // What the parser is not made for: a key that starts with a stray
        // character, a character beyond ASCII where only blanks may stand.
        {"a stray character in a table header", "[`0001]\n", nullptr, "", nullptr,
         "machine.toml:1:2: a key cannot start with '`'"},
        {"a no-break space in an array", "[video]\ndac = { \"0x14\" = [\xc2\xa0 1, 2, 3] }\n", nullptr, "",
         nullptr, "machine.toml:2:19: character U+00A0 is allowed only in strings and comments"},
        {"beyond ASCII in strings and comments is fine", "# caf\xc3\xa9\ndescription = \"caf\xc3\xa9 [\"\n[caf\xc3\xa9]\n",
         nullptr, "", nullptr, "machine.toml:3:5: character U+00E9 is allowed only in strings and comments"},
        // found by the fuzz target: the parser asserts that a value stands where one must
        {"a brace where an array value must stand", "[video]\ncursor = [0x0B,15,}\n", nullptr, "", nullptr,
         "machine.toml:2:19: a value is expected here"},
        {"two commas in an array", "x = [1,,2]\n", nullptr, "", nullptr, "machine.toml:1:8: a value is expected here"},
        {"nothing after =", "x = # none\n", nullptr, "", nullptr, "machine.toml:1:5: a value is expected here"},
        {"a trailing comma and comments in an array are still TOML",
         "[video]\ncursor = [ # start, end\n  6,\n  7, # end\n]\nmode = 9\n", nullptr, "", nullptr,
         "machine.toml: video.mode: only 0x03 (colour text) and 0x07 (monochrome text) are known"},
        // File content quoted in a message never reaches the terminal raw.
        {"escape sequences in an image name",
         "[memory]\nimages = [ { file = \"\\u001b]2;PWNED\\u0007\\u001b[2J\", at = 0 } ]\n", nullptr, "", nullptr,
         "machine.toml: memory.images[0].file: cannot read DIR/\\x1B]2;PWNED\\x07\\x1B[2J: No such file or "
         "directory"},
        {"a C1 control in an unknown key", "\"\\u009b2J\" = 1\n", nullptr, "", nullptr,
         "machine.toml: \\x9B2J: unknown key (allowed here: description, memory, ports, video, dos, bios, xms, "
         "pci, cpu, sysconf, mca, pnp)"},
        {"an escape sequence in a key given twice", "\"\\u001b[2J\" = 1\n\"\\u001b[2J\" = 2\n", nullptr, "", nullptr,
         "machine.toml:2:15: Error while parsing key-value pair: cannot redefine existing integer "
         "'\"\\u\\u001b[2J\" '"},
        // However many digits a number key has, too large is out of range.
        {"an 11-digit CPUID leaf", "[cpu.leaves]\n\"42949672960\" = [1, 2, 3, 4]\n", nullptr, "", nullptr,
         "machine.toml: cpu.leaves.\"42949672960\": the key '42949672960' is out of range (0 to 0xFFFFFFFF)"},
        {"a 9-digit hex port", "[ports]\n\"0x100000021\" = 1\n", nullptr, "", nullptr,
         "machine.toml: ports.0x100000021: the key '0x100000021' is out of range (0 to 0xFFFF)"},
        {"a port of 40 digits", "[ports]\n\"" + std::string(40, '9') + "\" = 1\n", nullptr, "", nullptr,
         "machine.toml: ports." + std::string(40, '9') + ": the key '" + std::string(40, '9') +
             "' is out of range (0 to 0xFFFF)"},
        {"a port written two ways", "[ports]\n\"0x21\" = 1\n\"33\" = 2\n", nullptr, "", nullptr,
         "machine.toml: ports.33: port 0021h is listed twice (as \"0x21\" and as \"33\")"},
        {"a CPUID leaf written two ways", "[cpu.leaves]\n\"0\" = [1, 2, 3, 4]\n\"0x0\" = [0, 0, 0, 0]\n", nullptr, "",
         nullptr, "machine.toml: cpu.leaves.\"0x0\": leaf 00000000h is listed twice (as \"0\" and as \"0x0\")"},
        {"a DAC register written two ways", "[video]\ndac = { \"0x14\" = [1, 2, 3], \"020\" = [1, 2, 3] }\n",
         nullptr, "", nullptr,
         "machine.toml: video.dac.0x14: DAC register 14h is listed twice (as \"020\" and as \"0x14\")"},
        {"PCI device 20h", PCI_TOML, "pci.txt", pci_function("00:00.0") + "\n" + pci_function("00:20.0"), nullptr,
         "pci.txt:7: device 20h in \"00:20.0\" is out of range (00h to 1Fh)"},
        {"PCI function 8", PCI_TOML, "pci.txt", pci_function("00:1f.8"), nullptr,
         "pci.txt:1: function 8 in \"00:1f.8\" is out of range (0 to 7)"},
        {"failing read of function 8", PCI_TOML + "failing_reads = [ { bdf = \"00:00.8\", reg = 0 } ]\n", "pci.txt",
         "", nullptr,
         "machine.toml: pci.failing_reads[0].bdf: function 8 in \"00:00.8\" is out of range (0 to 7)"},
        // found by the fuzz target: the parser asserts on a NUL in a table header
        {"a NUL in a table header", std::string("[pci]\n[\0stall = 1\n", 18), nullptr, "", nullptr,
         "machine.toml:2:2: control character 00h is not allowed in TOML"},
        {"an escape byte in a comment", "# \x1b[2J\n", nullptr, "", nullptr,
         "machine.toml:1:3: control character 1Bh is not allowed in TOML"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir p;
        if (!k.toml.empty()) p.write("machine.toml", k.toml);
        if (k.file) p.write(k.file, k.content);
        if (k.link) {
            std::string target = p.dir + "/" + (k.file ? k.file : "machine.toml");
            std::filesystem::remove(target);
            std::filesystem::create_symlink(k.link, target);
        }
        std::string expect = p.dir + "/" + k.expect;
        for (size_t at; (at = expect.find("DIR")) != std::string::npos;) expect.replace(at, 3, p.dir);

        EXPECT_EQ(testing_support::profile_load_error(p.dir), expect);
        ProgramRun r = run_show8(p.dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "orvscan: " + expect + "\n");
        EXPECT_EQ(r.out, "");
    }
}

// A second thread keeps putting a FIFO in the place of machine.toml and of
// the image it names, and a regular file back, for a bounded time. No load
// may wait on a FIFO: each loads or is refused as not a regular file. A load
// that does block is set free by opening its FIFO for writing, and counted.
TEST(ProfileHostile, FifoSwappedInNeverBlocks) {
    TempDir p;
    const std::string toml = "[memory]\nimages = [ { file = \"mem.bin\", at = 0x500 } ]\n";
    p.write("machine.toml", toml);
    p.write("mem.bin", "ABCD");

    std::atomic<bool> renaming{true}, loading_done{false};
    std::atomic<int> set_free{0};
    std::thread renamer([&] {
        // Each FIFO keeps a second name, so that it can be reached after it was renamed over.
        std::vector<std::string> fifos;
        for (int i = 0; i < 4; i++) {
            fifos.push_back(p.dir + "/fifo" + std::to_string(i));
            mkfifo(fifos.back().c_str(), 0600);
        }
        const std::string tmp = p.dir + "/tmp";
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        for (size_t i = 0; std::chrono::steady_clock::now() < deadline; i++) {
            for (const std::string name : {"machine.toml", "mem.bin"}) {
                const std::string target = p.dir + "/" + name;
                if (link(fifos[i % fifos.size()].c_str(), tmp.c_str()) == 0) rename(tmp.c_str(), target.c_str());
                std::this_thread::yield();
                std::ofstream(tmp, std::ios::binary) << (name == "mem.bin" ? "ABCD" : toml);
                rename(tmp.c_str(), target.c_str());
            }
        }
        renaming = false;
        // A load still running seconds later is waiting in open().
        auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!loading_done && std::chrono::steady_clock::now() < grace) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        while (!loading_done) {
            for (const std::string& f : fifos) {
                int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    set_free++;
                    close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    int loads = 0, refusals = 0;
    std::string odd;
    while (renaming) {
        std::string msg = testing_support::profile_load_error(p.dir);
        loads++;
        if (msg == "(loaded)") continue;
        refusals++;
        if (msg.find(": not a regular file") == std::string::npos) odd = msg;
    }
    loading_done = true;
    renamer.join();

    EXPECT_EQ(set_free, 0) << "a load waited on a FIFO";
    EXPECT_EQ(odd, "");
    EXPECT_GT(loads, 0);
    EXPECT_GT(refusals, 0) << "the race was never hit";
}

// A refused oversized profile costs next to nothing: the peak of the program
// refusing a 16 MB machine.toml of one long array stays within a small
// multiple of the file above that of loading a small profile.
TEST(ProfileHostile, OversizedProfilePeakMemoryBounded) {
    TempDir small, big;
    small.write("machine.toml", "[dos]\nversion = [6, 22]\n");
    const size_t size = 16u << 20;
    big.write("machine.toml", long_array(size));
    ProgramRun base = run_show8(small.dir);
    ProgramRun hostile = run_show8(big.dir);
    ASSERT_EQ(base.status, 0) << base.err;
    EXPECT_EQ(hostile.status, 1) << hostile.err;
    EXPECT_LT(hostile.peak_kb - base.peak_kb, (long)(2 * size / 1024))
        << "peak " << hostile.peak_kb << " KB against " << base.peak_kb << " KB";
}

// The loader the fuzz target drives from memory is the one behind --machine.
TEST(ProfileHostile, InMemoryLoadMatchesDirectory) {
    const std::string dir = testing_support::bundled_profile("qemu-i440fx");
    profile::ProfileFiles files;
    for (const char* name : {"mem.bin", "pci.txt"}) files[name] = slurp(dir + "/" + name);
    emu::Machine from_dir, from_memory;
    profile::load_profile(dir, from_dir);
    std::string error;
    ASSERT_TRUE(profile::load_profile_text(slurp(dir + "/machine.toml"), files, dir, from_memory, &error)) << error;
    EXPECT_TRUE(*from_dir.mem == *from_memory.mem);
    EXPECT_EQ(from_dir.ports, from_memory.ports);
    EXPECT_EQ(from_dir.pci.config, from_memory.pci.config);
    EXPECT_EQ(from_dir.cpu.leaves, from_memory.cpu.leaves);

    TempDir p;
    const std::string bad = "[ports]\n\"0x21\" = 1\n\"33\" = 2\n";
    p.write("machine.toml", bad);
    EXPECT_FALSE(profile::load_profile_text(bad, {}, p.dir, from_memory, &error));
    EXPECT_EQ(error, testing_support::profile_load_error(p.dir));
    EXPECT_FALSE(profile::load_profile_text("[memory]\nimages = [ { file = \"gone.bin\", at = 0 } ]\n", {}, "D",
                                        from_memory, &error));
    EXPECT_EQ(error, "D/machine.toml: memory.images[0].file: cannot read D/gone.bin: No such file or directory");
}

// One megabyte image named sixty thousand times in a machine.toml of less than
// 1 MB: the file is read once and copied once, so the load takes no longer
// than parsing; the last image named is what memory holds.
TEST(ProfileHostile, AnImageNamedThousandsOfTimesIsReadOnce) {
    TempDir p;
    p.write("m", std::string(1u << 20, 'A'));
    p.write("z", "Z");
    std::string toml = "[memory]\nimages = [";
    for (int i = 0; i < 60000; i++) toml += "{file=\"m\",at=0},";
    toml += "{file=\"z\",at=5}]\n";
    ASSERT_LT(toml.size(), 1u << 20);
    p.write("machine.toml", toml);
    // In a child, so that the parser's memory stays out of this process.
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        emu::Machine m;
        profile::load_profile(p.dir, m);
        _exit((*m.mem)[4] == 'A' && (*m.mem)[5] == 'Z' && (*m.mem)[0xFFFFF] == 'A' ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(seconds, 4.0);
}

// The lexical gate lets every form of TOML through that a careful editor
// leaves (blanks at the end, a byte-order mark) and every well-formed bare
// value, and refuses the malformed values the parser trusts its first
// characters about: a date or time with a letter in it, a number running
// into other characters, a quote or non-ASCII byte right after a number.
TEST(ProfileHostile, GateOnBlanksMarksAndBareValues) {
    struct Case {
        const char* what;
        std::string toml;
        std::string expect;  // "(loaded)", or the refusal
    } cases[] = {
        {"blanks after the last line end", "description = \"x\"\n   ", "(loaded)"},
        {"a tab without a line end", "description = \"x\"\n\t", "(loaded)"},
        {"blanks after a final comment", "description = \"x\"\n# the end\n  \t", "(loaded)"},
        {"a comment and blanks without a line end", "description = \"x\" # the end  ", "(loaded)"},
        {"blanks only", "  \t ", "(loaded)"},
        {"a byte-order mark", "\xEF\xBB\xBF" "description = \"edited\"\n", "(loaded)"},
        {"a byte-order mark alone", "\xEF\xBB\xBF", "(loaded)"},
        {"a byte-order mark not at the start", "description = \"x\"\n\xEF\xBB\xBF",
         "machine.toml:2:1: character U+FEFF is allowed only in strings and comments"},
        // Well-formed values pass the gate; the loaders then judge the key.
        {"dates, times and numbers of every form",
         "x = [1979-05-27T07:32:00Z, 1979-05-27 07:32:00.999-07:00, 1979-05-27t07:32:00, 1979-05-27, 07:32:00.5,"
         " 0xDEAD_beef, 0o17, 0b1_0, -0, +1_000, 3.14e-2, 6E+5, 1e0, -inf, +nan, inf, true, false,"
         " {a=1,b=[2]}]\n",
         "machine.toml: x: unknown key (allowed here: description, memory, ports, video, dos, bios, xms, pci, cpu, "
         "sysconf, mca, pnp)"},
        // found by the fuzz target with a TOML dictionary: each made the parser assert
        {"a letter where the time's hour stands", "a = 1979-05-27Ta:00:00\n",
         "machine.toml:1:5: not a well-formed value (a string, number, date, time, true or false)"},
        {"a number running into other characters", "a = 2-2=-E--\"1 2",
         "machine.toml:1:5: not a well-formed value (a string, number, date, time, true or false)"},
        {"a quote and non-ASCII right after a number", "a = 1\"\xC3\xA9\"",
         "machine.toml:1:5: not a well-formed value (a string, number, date, time, true or false)"},
        {"a letter after a number in an array", "[video]\ncursor = [0x0B, 15x]\n",
         "machine.toml:2:17: not a well-formed value (a string, number, date, time, true or false)"},
        {"a short time in an inline table", "x = { a = 07:3:00 }\n",
         "machine.toml:1:11: not a well-formed value (a string, number, date, time, true or false)"},
        {"a date cut short", "x = 1979-05-2\n",
         "machine.toml:1:5: not a well-formed value (a string, number, date, time, true or false)"},
        {"an offset cut short", "x = 1979-05-27T07:32:00+07\n",
         "machine.toml:1:5: not a well-formed value (a string, number, date, time, true or false)"},
        {"a word for a value", "x = yes\n",
         "machine.toml:1:5: not a well-formed value (a string, number, date, time, true or false)"},
        // the parser's whitespace table fails on most characters beyond ASCII
        {"beyond ASCII after a line-ending backslash", "description = \"\"\"caf\\\n   \xC3\xA9\"\"\"\n",
         "machine.toml:2:4: a character beyond ASCII right after a backslash in a multi-line string (write it as "
         "\\uXXXX)"},
        {"beyond ASCII escaped in a multi-line string", "description = \"\"\"\\\xC3\xA9\"\"\"\n",
         "machine.toml:1:19: a character beyond ASCII right after a backslash in a multi-line string (write it as "
         "\\uXXXX)"},
        {"beyond ASCII after a backslash and blanks", "description = \"\"\"\\  \xC3\xA9\"\"\"\n",
         "machine.toml:1:21: a character beyond ASCII right after a backslash in a multi-line string (write it as "
         "\\uXXXX)"},
        {"a multi-line string as a key", "\"\"\"a\"\"\" = 1\n", "machine.toml:1:1: a key cannot be a multi-line string"},
        {"a line-ending backslash before the closing quotes", "description = \"\"\"caf\\\n\"\"\"\n", "(loaded)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir p;
        p.write("machine.toml", k.toml);
        std::string expect = k.expect;
        if (expect.rfind("machine.toml", 0) == 0) expect = p.dir + "/" + expect;
        EXPECT_EQ(testing_support::profile_load_error(p.dir), expect);
    }
}
