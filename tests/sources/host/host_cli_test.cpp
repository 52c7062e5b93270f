// Host mode through the program's command line: unread ports on page 6, in
// the report and in --json; the warning for a tree that holds nothing host
// mode reads; and the copy script of docs/host-mode.md, whose tree loads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sources/host/host_tree.h"
#include "support/harness.h"

using host_tree::Tree;
using testing_support::ProgramRun;
using testing_support::run_program;

namespace {

// Host mode must print this text instead of a made-up value whenever a port cannot be read.
const std::string UNREAD = "Nicht lesbar (kein Zugriff auf /dev/port)";

// An image of /dev/port, where the offset is the port number: both PIC masks, the keyboard
// controller's status and a data byte that must never show up.
std::string port_file() {
    // Covers ports 00h to FFh; those not set below read as 0.
    std::string port(0x100, '\0');
    port[0x21] = (char)0xB8;
    port[0x60] = (char)0xAA;  // keyboard data: never to be read
    port[0x64] = 0x1C;
    port[0xA1] = (char)0x8F;
    return port;
}

}  // namespace

// Runs the program twice over one tree, first without /dev/port and then with it, so the port file
// is the only difference between the results.
TEST(HostCli, PortsWithoutDevPortAreUnreadOnThePageTheReportAndInJson) {
    Tree t;
    t.file("/sys/class/tty/ttyS0/type", "4\n");
    t.file("/sys/class/tty/ttyS0/port", "0x3F8\n");
    const std::string root = " --host-root " + t.dir;

    const std::string unread_lines = "Master PIC IMR    : " + UNREAD + "\nSlave PIC IMR     : " + UNREAD +
                                     "\n";
    // The empty line directly after the status belongs to the expected text: no decoded bits may
    // follow an unread status.
    const std::string unread_kbc = "8042-TASTATURCONTROLLER\n" + std::string(60, '-') + "\nStatus Port 64h   : " +
                                   UNREAD + "\n\n";
    // Page 6 and the report must agree on the unread ports, so both go through the same checks.
    for (const char* args : {"--show 6", "--report - --encoding utf8"}) {
        SCOPED_TRACE(args);
        const ProgramRun r = run_program(args + root);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string out = r.out;  // the report's lines end in CR LF
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_NE(out.find(unread_lines), std::string::npos) << out;
        EXPECT_NE(out.find(unread_kbc), std::string::npos) << out;
        // "Ausgabepuffer" is the first decoded status bit, and its absence shows that nothing was
        // decoded.
        EXPECT_EQ(out.find("Ausgabepuffer"), std::string::npos);
    }
    ProgramRun json = run_program("--json" + root);
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json d = nlohmann::json::parse(json.out);
    EXPECT_TRUE(d["legacy"]["pic_master_imr"].is_null());
    EXPECT_TRUE(d["legacy"]["pic_slave_imr"].is_null());
    EXPECT_TRUE(d["legacy"]["kbc_status"].is_null());
    EXPECT_EQ(d["host_sources"]["ports"], "no_access");

    // With /dev/port the values are read and decoded as always.
    t.file("/dev/port", port_file());
    // The root is the same as before; the program reads the tree anew on each run.
    const ProgramRun page = run_program("--show 6" + root);
    EXPECT_NE(page.out.find("Master PIC IMR    : B8h\nSlave PIC IMR     : 8Fh\n"), std::string::npos) << page.out;
    // 1Ch is 00011100b: bits 0 and 1 are clear, so both buffers are empty, and bit 2 is set, the
    // system flag.
    EXPECT_NE(page.out.find("Status Port 64h   : 1Ch\nAusgabepuffer     : Leer\nEingabepuffer     : Leer\n"
                            "System-Flag       : Gesetzt\n"),
              std::string::npos)
        << page.out;
    json = run_program("--json" + root);
    d = nlohmann::json::parse(json.out);
    // JSON carries the raw status as a number, not the text of the page.
    EXPECT_EQ(d["legacy"]["kbc_status"], 0x1C);
    EXPECT_EQ(d["host_sources"]["ports"], "dev_port");
}

// The warning is no error: the program still exits with 0 and shows its page.
TEST(HostCli, ATreeWithNothingHostModeReadsIsWarnedAbout) {
    Tree empty, wrong, one;
    wrong.file("/etc/hostname", "elsewhere\n");  // a root file system, not a copied tree
    one.file("/proc/iomem", "00000000-0009fbff : System RAM\n");
    for (const Tree* t : {&empty, &wrong}) {
        const ProgramRun r = run_program("--show 4 --host-root " + t->dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("warning: --host-root " + t->dir + " holds none of the files host mode reads"),
                  std::string::npos)
            << r.err;
        // The warning has to name the places searched, so that a user can tell what the tree
        // lacks.
        for (const char* looked_for : {"/sys/class/dmi/id", "/sys/bus/pci/devices", "/dev/mem", "/proc/iomem"})
            EXPECT_NE(r.err.find(looked_for), std::string::npos) << looked_for;
        // CPUID runs on the machine at hand whatever root is given, so the user must be told that
        // the processor is not the tree's.
        EXPECT_NE(r.err.find("processor shown is this machine's"), std::string::npos) << r.err;
    }
    // A single file that host mode reads is enough to silence the warning.
    const ProgramRun r = run_program("--show 4 --host-root " + one.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

namespace {

// The script block of the copying section, as a user takes it from the page.
std::string copy_script() {
    // The source directory is a string literal from the build, joined to the path by the compiler;
    // the test therefore follows the page as it stands in the source tree.
    std::ifstream in(ORVSCAN_SOURCE_DIR "/docs/host-mode.md");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string doc = ss.str();
    const size_t section = doc.find("## Copying a tree from another machine");
    const size_t begin = doc.find("```sh\n", section);
    // The 6 is the length of the opening fence with its newline. Searching from there finds the
    // closing fence.
    const size_t end = doc.find("```\n", begin + 6);
    // A missing heading or fence gives an empty script, which the caller's check for "#!/bin/sh"
    // turns into a clear failure.
    if (section == std::string::npos || begin == std::string::npos || end == std::string::npos) return "";
    return doc.substr(begin + 6, end - begin - 6);
}

}  // namespace

// A source machine laid out as sysfs lays it out (class directories as links
// into /sys/devices, a PCI UART beside a legacy one), copied by the script;
// the copy loads with the facts of the source.
TEST(HostCli, TheCopyScriptsTreeLoads) {
    const std::string script = copy_script();
    ASSERT_NE(script.find("#!/bin/sh"), std::string::npos);
    Tree src, out;
    namespace fs = std::filesystem;
    // Creates a link inside the source tree. The target is relative to the directory holding the
    // link, so it resolves within the tree and not in the real /sys.
    auto link = [&](const std::string& target, const std::string& at) {
        fs::create_directories(fs::path(src.dir + at).parent_path());
        fs::create_symlink(target, src.dir + at);
    };
    src.file("/sys/devices/pnp0/00:03/tty/ttyS0/type", "4\n");
    src.file("/sys/devices/pnp0/00:03/tty/ttyS0/port", "0x3F8\n");
    // Three levels up from ttyS0 is /sys/devices/pnp0, so this points back at the port's parent
    // device.
    link("../../../00:03", "/sys/devices/pnp0/00:03/tty/ttyS0/device");
    link("../../devices/pnp0/00:03/tty/ttyS0", "/sys/class/tty/ttyS0");
    // The UART on the PCI card sits at C010h. It is copied like the other, but must not appear
    // among the legacy COM ports below.
    src.file("/sys/devices/pci0000:00/0000:00:16.3/tty/ttyS1/type", "4\n");
    src.file("/sys/devices/pci0000:00/0000:00:16.3/tty/ttyS1/port", "0xC010\n");
    link("../../../0000:00:16.3", "/sys/devices/pci0000:00/0000:00:16.3/tty/ttyS1/device");
    link("../../devices/pci0000:00/0000:00:16.3/tty/ttyS1", "/sys/class/tty/ttyS1");
    std::string config(256, '\0');
    // Configuration space is little-endian: 86 80 is vendor 8086h and 37 12 is device 1237h.
    config.replace(0, 4, "\x86\x80\x37\x12");  // 8086:1237
    config[0x0B] = 0x06;                       // a bridge
    src.file("/sys/devices/pci0000:00/0000:00:00.0/config", config);
    link("../../../devices/pci0000:00/0000:00:00.0", "/sys/bus/pci/devices/0000:00:00.0");
    src.file("/sys/class/dmi/id/sys_vendor", "Orvendal\n");
    src.file("/sys/class/dmi/id/product_name", "Kiste\n");
    src.file("/sys/firmware/memmap/0/start", "0x0\n");
    src.file("/sys/firmware/memmap/0/end", "0x9fbff\n");
    src.file("/sys/firmware/memmap/0/type", "System RAM\n");
    // The text at 500h lies outside the ranges host mode reads, so the script must leave it
    // behind. The other two lie in the BIOS segment.
    src.dev_mem({{0x500, "private"}, {0xF1234, "Award Modular BIOS"}, {0xFFFF0, host_tree::LEGACY_ROM_TAIL}});
    src.file("/dev/port", port_file());

    const std::string script_path = out.dir + "/copy-host-tree.sh";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the shell starts.
    std::ofstream(script_path) << script;
    const std::string tree = out.dir + "/tree";
    // FROM points the script at the prepared source instead of the running machine, and its
    // argument is the tree to create.
    const std::string cmd = "FROM='" + src.dir + "' sh '" + script_path + "' '" + tree + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    // Only the ranges host mode reads were copied.
    std::vector<uint8_t> bytes;
    host::HostFs copy(tree);
    ASSERT_TRUE(copy.read_file("/dev/mem", &bytes));
    // The copy keeps its offsets up to 1 MiB, so an index into it is still the physical address.
    EXPECT_EQ(bytes.size(), 0x100000u);
    EXPECT_EQ(bytes[0x500], 0);
    EXPECT_EQ(bytes[0xF1234], 'A');
    ASSERT_TRUE(copy.read_file("/dev/port", &bytes));
    // The source holds AAh at port 60h. A 0 here proves that the script skipped the keyboard data.
    EXPECT_EQ(bytes[0x60], 0);

    const ProgramRun json = run_program("--json --host-root " + tree);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    const nlohmann::json d = nlohmann::json::parse(json.out);
    EXPECT_EQ(d["bios"]["vendor"], "Award Software");
    EXPECT_EQ(d["bios"]["date"], "06/23/99");
    EXPECT_EQ(d["smbios"]["system_product"], "Kiste");
    EXPECT_EQ(d["pci"]["device_count"], 1);
    // Four slots, with 0 for an absent port.
    EXPECT_EQ(d["legacy"]["com_ports"], nlohmann::json::array({0x3F8, 0, 0, 0}));
    // The RAM range ends at 9FBFFh, so it holds 9FC00h bytes, which is 639 KB.
    EXPECT_EQ(d["legacy"]["base_memory_kb"], 639);
    EXPECT_EQ(d["legacy"]["pic_master_imr"], 0xB8);
    EXPECT_EQ(d["legacy"]["kbc_status"], 0x1C);
    EXPECT_EQ(d["host_sources"]["bios"], "firmware");
    EXPECT_EQ(d["host_sources"]["smbios"], "dmi_id");
}
