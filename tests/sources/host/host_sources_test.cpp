// The host readers on prepared trees: serial and parallel ports, disks, the
// data area and ROM through /dev/mem, ports through /dev/port, memory sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "emu/services.h"
#include "platform/realmode.h"
#include "sections/bios_smbios/bios.h"
#include "sections/legacy/legacy.h"
#include "sources/host/host.h"
#include "sources/host/host_tree.h"
#include "support/harness.h"

using host_tree::Tree;
using testing_support::AttachedMachine;

namespace {

uint16_t int11_word() {
    Regs r{};
    int86(0x11, r);
    return (uint16_t)(r.eax & 0xFFFF);
}

bool cpu_fpu() {
    uint32_t r[4] = {};
    cpu_cpuid(1, &r[0], &r[1], &r[2], &r[3]);
    return r[3] & 1u;
}

void serial(const Tree& t, const std::string& name, const char* type, const char* port) {
    t.file("/sys/class/tty/" + name + "/type", std::string(type) + "\n");
    t.file("/sys/class/tty/" + name + "/port", std::string(port) + "\n");
}

void disk(const Tree& t, const std::string& name, bool device, const char* removable) {
    if (device) t.mkdir("/sys/block/" + name + "/device");
    t.file("/sys/block/" + name + "/removable", std::string(removable) + "\n");
}

}  // namespace

TEST(HostTree, DataAreaBuiltFromTtyParportBlockAndMemoryMap) {
    Tree t;
    serial(t, "ttyS0", "4", "0x3F8");
    serial(t, "ttyS1", "0", "0x2F8");  // no UART found there
    serial(t, "ttyS10", "4", "0x2E8");  // after ttyS2, not after ttyS1
    serial(t, "ttyS2", "4", "0x3E8");
    serial(t, "ttyS3", "4", "0");       // no I/O port (a memory-mapped UART)
    // Linux numbered these in its probe order; a BIOS lists 3BCh, 378h, 278h
    t.file("/proc/sys/dev/parport/parport0/base-addr", "632\t1656\n");
    t.file("/proc/sys/dev/parport/parport1/base-addr", "0\t0\n");
    t.file("/proc/sys/dev/parport/parport2/base-addr", "888\t1912\n");
    disk(t, "sda", true, "0");
    disk(t, "nvme0n1", true, "0");
    disk(t, "sdb", true, "1");    // removable
    disk(t, "loop0", true, "0");  // never a BIOS disk
    disk(t, "vdb", false, "0");   // no backing device
    t.file("/sys/firmware/memmap/0/start", "0x0\n");
    t.file("/sys/firmware/memmap/0/end", "0x9fbff\n");
    t.file("/sys/firmware/memmap/0/type", "System RAM\n");
    t.file("/sys/bus/serio/devices/serio0/description", "i8042 KBD port\n");
    t.file("/sys/bus/serio/devices/serio1/description", "i8042 AUX port\n");

    AttachedMachine a;
    host::fill_from_host(a.m, t.fs());
    LegacyInfo l;
    probe_legacy(l);
    EXPECT_EQ(l.com_ports[0], 0x3F8);
    EXPECT_EQ(l.com_ports[1], 0x3E8);
    EXPECT_EQ(l.com_ports[2], 0x2E8);
    EXPECT_EQ(l.com_ports[3], 0);
    EXPECT_EQ(l.lpt_ports[0], 0x378);
    EXPECT_EQ(l.lpt_ports[1], 0x278);
    EXPECT_EQ(l.lpt_count, 2);
    EXPECT_EQ(l.base_memory_kb, 639);
    EXPECT_EQ(l.hard_disk_count, 2);
    EXPECT_EQ(l.bda_40_0e, 0);
    EXPECT_EQ(l.video_mode, 0x03);
    EXPECT_EQ(l.text_columns, 80);
    // three serial ports, two parallel ports, 80x25 colour, a PS/2 mouse, the coprocessor bit of CPUID
    const uint16_t expected = (uint16_t)(0x8000 | 0x0600 | 0x0020 | 0x0004 | (cpu_fpu() ? 0x0002 : 0));
    EXPECT_EQ(l.equipment_word, expected);
    EXPECT_EQ(int11_word(), expected);
    // no /dev/port in the tree: the ports give no answer, and no value stands in
    EXPECT_EQ(l.unread_ports, LEGACY_UNREAD_PIC_MASTER | LEGACY_UNREAD_PIC_SLAVE | LEGACY_UNREAD_KBC);
    EXPECT_EQ(l.pic_master_imr, 0);
    EXPECT_EQ(l.kbc_status, 0);

    // only the keyboard port of the 8042: no pointing device
    t.file("/sys/bus/serio/devices/serio1/description", "i8042 KBD port\n");
    AttachedMachine b;
    host::fill_from_host(b.m, t.fs());
    EXPECT_EQ(int11_word(), expected & ~0x0004);
}

// The device links of a PC with two legacy ports and a PCI UART (the
// serial-over-LAN function of Intel AMT, as Linux lists it): a BIOS reports
// the two ports it found, never the PCI one.
TEST(HostTree, SerialPortsOnPciAreNotBiosPorts) {
    Tree t;
    struct {
        const char *name, *port, *device;
    } ports[] = {
        {"ttyS0", "0x3F8", "../../../00:03"},
        {"ttyS1", "0x2F8", "../../../serial8250"},
        {"ttyS2", "0xC010", "../../../0000:00:16.3"},
        {"ttyS3", "0xD000", "../../../../../devices/pci0000:00/0000:00:1c.0/0000:02:00.0"},
        {"ttyS4", "0x3E8", "../../../00:05"},
    };
    for (const auto& p : ports) {
        serial(t, p.name, "4", p.port);
        std::filesystem::create_symlink(p.device, t.dir + "/sys/class/tty/" + p.name + "/device");
    }
    AttachedMachine a;
    host::fill_from_host(a.m, t.fs());
    LegacyInfo l;
    probe_legacy(l);
    EXPECT_EQ(l.com_ports[0], 0x3F8);
    EXPECT_EQ(l.com_ports[1], 0x2F8);
    EXPECT_EQ(l.com_ports[2], 0x3E8);
    EXPECT_EQ(l.com_ports[3], 0);
    EXPECT_EQ(l.com_count, 3);
    EXPECT_EQ((l.equipment_word >> 9) & 7, 3);
}

TEST(HostTree, DevMemGivesTheRealDataAreaAndRomAndDevPortThePorts) {
    Tree t;
    serial(t, "ttyS0", "4", "0x3F8");  // not used: the real data area wins
    const std::string bda("\xF8\x03\xF8\x02\x00\x00\x00\x00\x78\x03\x00\x00\x00\x00\xC0\x9F"
                          "\x6D\x42\x00\x7F\x02\x00\x00\x20",
                          24);
    t.dev_mem({{0x400, bda}, {0xF1234, "Award Modular BIOS"}, {0xFFFF0, host_tree::LEGACY_ROM_TAIL}});
    std::string port(0x100, '\xEE');
    port[0x21] = (char)0xB8;
    port[0xA1] = (char)0x8F;
    port[0x64] = 0x1C;
    t.file("/dev/port", port);

    AttachedMachine a;
    host::fill_from_host(a.m, t.fs());
    LegacyInfo l;
    probe_legacy(l);
    EXPECT_EQ(l.com_ports[0], 0x3F8);
    EXPECT_EQ(l.com_ports[1], 0x2F8);
    EXPECT_EQ(l.com_count, 2);
    EXPECT_EQ(l.lpt_ports[0], 0x378);
    EXPECT_EQ(l.ebda_segment, 0x9FC0);
    EXPECT_EQ(l.equipment_word, 0x426D);
    EXPECT_EQ(int11_word(), 0x426D);  // INT 11h answers the real word
    EXPECT_EQ(l.base_memory_kb, 639);
    EXPECT_EQ(l.keyboard_flags, 0x20);
    EXPECT_EQ(l.pic_master_imr, 0xB8);
    EXPECT_EQ(l.pic_slave_imr, 0x8F);
    EXPECT_EQ(l.kbc_status, 0x1C);
    EXPECT_EQ(l.unread_ports, 0);

    BiosInfo b;
    probe_bios(b);
    EXPECT_STREQ(b.vendor, "Award Software");
    EXPECT_STREQ(b.date, "06/23/99");
    EXPECT_EQ(b.date_valid, 1);
    EXPECT_EQ(b.model_byte, 0xFC);
}

TEST(HostTree, MemoryMapGivesInt12AndCappedInt15) {
    auto range = [](const Tree& t, int n, const char* start, const char* end, const char* type) {
        const std::string d = "/sys/firmware/memmap/" + std::to_string(n);
        t.file(d + "/start", std::string(start) + "\n");
        t.file(d + "/end", std::string(end) + "\n");
        t.file(d + "/type", std::string(type) + "\n");
    };
    auto answers = [](const Tree& t, uint32_t* int12, uint32_t* int15) {
        emu::Machine m;
        host::host_memory(m, t.fs());
        EXPECT_FALSE(m.xms.present);
        EXPECT_EQ(m.dos.major, 6);
        EXPECT_EQ(m.dos.minor, 22);
        Regs r{};
        r.eax = 0xAAAA;
        emu::int12_memsize(m, r);
        *int12 = r.eax;
        r = Regs{};
        r.eax = 0x8800;
        emu::int15_extmem(m, r);
        *int15 = r.cflag ? 0xFFFFFFFFu : r.eax;
    };
    uint32_t conv = 0, ext = 0;

    Tree big;
    range(big, 0, "0x0", "0x9fbff", "System RAM");
    range(big, 1, "0x9fc00", "0xfffff", "Reserved");
    range(big, 2, "0x100000", "0xbfffffff", "System RAM");
    answers(big, &conv, &ext);
    EXPECT_EQ(conv, 639u);
    EXPECT_EQ(ext, 0xFC00u);

    // /proc/iomem with the kernel's own first page; 5 MB of extended memory
    Tree iomem;
    iomem.file("/proc/iomem",
               "00000000-00000fff : Reserved\n00001000-0009fbff : System RAM\n  00001000-00001fff : nested\n"
               "000f0000-000fffff : System ROM\n00100000-005fffff : System RAM\n");
    answers(iomem, &conv, &ext);
    EXPECT_EQ(conv, 639u);
    EXPECT_EQ(ext, 5120u);

    // addresses hidden from an unprivileged reader: nothing is known
    Tree hidden;
    hidden.file("/proc/iomem", "00000000-00000000 : System RAM\n00000000-00000000 : System RAM\n");
    answers(hidden, &conv, &ext);
    EXPECT_EQ(conv, 0xAAAAu);  // AX left alone
    EXPECT_EQ(ext, 0xFFFFFFFFu);  // refused
}

namespace {

// Ticks since local midnight at 1193182 / 65536 Hz.
uint32_t ticks_now() {
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    return (uint32_t)((t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) * 1193182.0 / 65536.0);
}

}  // namespace

TEST(HostTree, TimerTicksAreTheLiveCountAlsoFromDevMem) {
    Tree built, real;
    // a data area a BIOS filled (equipment word, 639 KB), with the count of
    // 811995 ticks when the kernel took over
    real.dev_mem({{0x410, std::string("\x21\x00\x7F\x02", 4)}, {0x46C, std::string("\xDB\x63\x0C\x00", 4)}});
    for (const Tree* t : {&built, &real}) {
        AttachedMachine a;
        host::fill_from_host(a.m, t->fs());
        const uint32_t before = ticks_now();
        LegacyInfo l;
        probe_legacy(l);
        const uint32_t after = ticks_now();
        if (after < before) continue;  // midnight passed
        EXPECT_GE(l.timer_ticks + 1, before);
        EXPECT_LE(l.timer_ticks, after + 19);
    }
}

TEST(HostTree, SystemConfigurationFromTheRomTable) {
    struct {
        const char* name;
        std::string table;  // at FE6F5h
        char model;         // at FFFFEh
        bool answered;
    } cases[] = {
        {"SeaBIOS table", std::string("\x08\x00\xFC\x00\x01\x74\x00\x00", 8), '\xFC', true},
        {"length 7", std::string("\x07\x00\xFC\x00\x01\x74\x00\x00", 8), '\xFC', false},
        {"length 21h, more than firmware writes", std::string("\x21\x00\xFC\x00\x01\x74\x00\x00", 8), '\xFC', false},
        {"other model byte", std::string("\x08\x00\xF8\x00\x01\x74\x00\x00", 8), '\xFC', false},
        {"nothing there", std::string(8, '\0'), '\xFC', false},
        {"erased flash", std::string(16, '\xFF'), '\xFF', false},
        {"model byte 00h at both places", std::string("\x08\x00\x00\x00\x01\x74\x00\x00", 8), '\0', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        std::string tail = host_tree::LEGACY_ROM_TAIL;
        tail[14] = c.model;
        t.dev_mem({{0xFE6F5, c.table}, {0xFFFF0, tail}});
        AttachedMachine a;
        host::fill_from_host(a.m, t.fs());
        Regs r{};
        r.eax = 0xC000;
        int86(0x15, r);
        EXPECT_EQ(r.cflag == 0, c.answered);
        if (c.answered) {
            EXPECT_EQ(r.eax & 0xFF00, 0u);
            EXPECT_EQ(r.es, 0xF000);
            EXPECT_EQ(r.ebx & 0xFFFF, 0xE6F5u);
        } else {
            EXPECT_EQ(r.eax & 0xFF00, 0x8600u);
        }
    }
    Tree none;  // no /dev/mem: no table to point at
    AttachedMachine a;
    host::fill_from_host(a.m, none.fs());
    Regs r{};
    r.eax = 0xC000;
    int86(0x15, r);
    EXPECT_EQ(r.cflag, 1);
}

// UEFI firmware without a compatibility module: /dev/mem gives an erased
// F-segment (all FFh) and a data area left zero. Neither is shown as fact:
// the BIOS identification and the data area are built as without /dev/mem,
// INT 15h AH=C0h is refused, and --json says where each record came from.
TEST(HostTree, UefiErasedSegmentAndEmptyDataAreaAreNotShownAsFact) {
    Tree t;
    std::string mem(0x100000, '\0');
    mem.replace(0xF0000, 0x10000, std::string(0x10000, '\xFF'));
    t.file("/dev/mem", mem);
    serial(t, "ttyS0", "4", "0x3F8");
    t.file("/sys/firmware/memmap/0/start", "0x0\n");
    t.file("/sys/firmware/memmap/0/end", "0x9ffff\n");
    t.file("/sys/firmware/memmap/0/type", "System RAM\n");
    t.file("/sys/class/dmi/id/bios_vendor", "EFI Development Kit II / OVMF\n");
    t.file("/sys/class/dmi/id/bios_version", "0.0.0\n");
    t.file("/sys/class/dmi/id/bios_date", "02/06/2015\n");

    AttachedMachine a;
    host::fill_from_host(a.m, t.fs());
    BiosInfo b;
    probe_bios(b);
    EXPECT_EQ(b.model_byte, 0xFC);
    EXPECT_STREQ(b.date, "02/06/15");
    LegacyInfo l;
    probe_legacy(l);
    EXPECT_EQ(l.com_ports[0], 0x3F8);
    EXPECT_EQ(l.base_memory_kb, 640);
    EXPECT_EQ(l.equipment_word, (uint16_t)(0x0200 | 0x0020 | (cpu_fpu() ? 0x0002 : 0)));
    Regs r{};
    r.eax = 0xC000;
    int86(0x15, r);
    EXPECT_EQ(r.cflag, 1);
    EXPECT_EQ(r.eax & 0xFF00, 0x8600u);

    const std::string root = " --host-root " + t.dir;
    testing_support::ProgramRun page7 = testing_support::run_program("--show 7" + root);
    EXPECT_EQ(page7.status, 0) << page7.err;
    EXPECT_NE(page7.out.find("Systemkonfig.-BIOS : Nicht unterst\xC3\xBCtzt\nMCA               : Nicht erkannt\n"),
              std::string::npos)
        << page7.out;

    testing_support::ProgramRun json = testing_support::run_program("--json" + root);
    ASSERT_EQ(json.status, 0) << json.err;
    for (const char* want : {"\"system\": \"built\"", "\"cpu\": \"processor\"", "\"bios\": \"dmi_id\"",
                             "\"smbios\": \"dmi_id\"", "\"pci\": \"none\"", "\"pnp\": \"none\"",
                             "\"legacy\": \"built\"", "\"mca\": \"none\""}) {
        const size_t sources = json.out.find("\"host_sources\": {");
        ASSERT_NE(sources, std::string::npos);
        EXPECT_NE(json.out.find(want, sources), std::string::npos) << want;
    }

    // A legacy BIOS's segment and data area through /dev/mem are the firmware's.
    mem.replace(0xFFFF0, 16, host_tree::LEGACY_ROM_TAIL);
    mem.replace(0x410, 4, std::string("\x21\x00\x7F\x02", 4));
    t.file("/dev/mem", mem);
    json = testing_support::run_program("--json" + root);
    const size_t sources = json.out.find("\"host_sources\": {");
    ASSERT_NE(sources, std::string::npos);
    EXPECT_NE(json.out.find("\"bios\": \"firmware\"", sources), std::string::npos);
    EXPECT_NE(json.out.find("\"legacy\": \"firmware\"", sources), std::string::npos);
    EXPECT_EQ(testing_support::run_program("--json --machine " ORVSCAN_SOURCE_DIR "/profiles/dosbox").out.find(
                  "host_sources"),
              std::string::npos);
}

// The F-segment's last paragraph decides whether /dev/mem holds a legacy BIOS
// image. UEFI builds and qboot end it with a reset vector of their own, whose
// FFFFEh is 90h or FFh: such a segment is no BIOS, and root (with /dev/mem)
// sees the same BIOS block as a user without it.
TEST(HostTree, OnlyALegacyBiosResetVectorAndDateMakeTheSegmentTheBios) {
    struct {
        const char* name;
        std::string tail;  // at FFFF0h
        char fill;         // the rest of the segment
        bool legacy;
    } cases[] = {
        {"OVMF_CODE_4M.fd", std::string("\x90\x90\xE9\x5B\xFF\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90", 16),
         '\xFF', false},
        {"OVMF_CODE.fd", std::string("\x0F\x20\xC0\xA8\x01\x74\x05\xE9\x28\xFF\xFF\xFF\xE9\x09\xFF\x90", 16),
         '\xFF', false},
        {"qboot", std::string("\xE9\x8D\xFF\x66\x90\x66\x90\x66\x90\x66\x90\x66\x90\x66\x90\x90", 16), '\0',
         false},
        {"far jump without a date", std::string("\xEA\x5B\xE0\x00\xF0" "BIOS 1.0" "\x00\xFC\x00", 16), '\0', false},
        {"far jump, month 13", std::string("\xEA\x5B\xE0\x00\xF0" "13/01/99" "\x00\xFC\x00", 16), '\0', false},
        {"date without the far jump", std::string("\xE9\x5B\xE0\x00\xF0" "06/23/99" "\x00\xFC\x00", 16), '\0', false},
        {"legacy BIOS", host_tree::LEGACY_ROM_TAIL, '\0', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree user, root;
        for (const Tree* t : {&user, &root}) {
            t->file("/sys/class/dmi/id/bios_vendor", "EFI Development Kit II / OVMF\n");
            t->file("/sys/class/dmi/id/bios_version", "0.0.0\n");
            t->file("/sys/class/dmi/id/bios_date", "02/06/2015\n");
        }
        std::string mem(0x100000, '\0');
        mem.replace(0xF0000, 0x10000, std::string(0x10000, c.fill));
        mem.replace(0xFFFF0, 16, c.tail);
        root.file("/dev/mem", mem);

        BiosInfo seen[2];
        std::string source[2];
        for (int i = 0; i < 2; i++) {
            AttachedMachine a;
            host::fill_from_host(a.m, (i ? root : user).fs());
            probe_bios(seen[i]);
            source[i] = a.m.host_sources["bios"];
        }
        if (c.legacy) {
            EXPECT_EQ(source[1], "firmware");
            EXPECT_STREQ(seen[1].date, "06/23/99");
            EXPECT_STREQ(seen[1].vendor, "Unbekannt");
        } else {
            EXPECT_EQ(source[1], "dmi_id");
            EXPECT_EQ(std::memcmp(&seen[0], &seen[1], sizeof seen[0]), 0);
        }
        EXPECT_EQ(source[0], "dmi_id");
        EXPECT_STREQ(seen[0].date, "02/06/15");
        EXPECT_EQ(seen[0].model_byte, 0xFC);
        EXPECT_EQ(seen[1].model_byte, 0xFC);
    }
}

// A FIFO in place of any file the readers open is not exposed: nothing waits
// for a writer that never comes. Devices are read only where a device belongs.
TEST(HostTree, FifosAreNotExposedAndOnlyReadAtTakesDevices) {
    Tree t;
    const char* paths[] = {
        "/sys/firmware/dmi/tables/smbios_entry_point", "/sys/firmware/dmi/tables/DMI",
        "/sys/class/dmi/id/bios_vendor", "/sys/class/dmi/id/bios_date", "/sys/class/dmi/id/product_name",
        "/sys/bus/pci/devices/0000:00:00.0/config", "/sys/bus/pnp/devices/00:01/id",
        "/sys/bus/pnp/devices/00:01/resources", "/sys/class/tty/ttyS0/type", "/sys/class/tty/ttyS0/port",
        "/proc/sys/dev/parport/parport0/base-addr", "/sys/bus/serio/devices/serio0/description",
        "/sys/firmware/memmap/0/start", "/sys/firmware/memmap/0/end", "/sys/firmware/memmap/0/type",
        "/proc/iomem", "/dev/mem", "/dev/port"};
    for (const char* p : paths) {
        t.mkdir(std::filesystem::path(p).parent_path().string());
        ASSERT_EQ(mkfifo((t.dir + p).c_str(), 0600), 0) << p;
    }
    std::vector<uint8_t> bytes;
    uint8_t b = 0;
    unsigned long long n = 0;
    host::HostFs fs = t.fs();
    EXPECT_FALSE(fs.read_file("/proc/iomem", &bytes));
    EXPECT_EQ(fs.read_line("/sys/class/tty/ttyS0/type"), "");
    EXPECT_FALSE(fs.read_number("/sys/class/tty/ttyS0/port", &n));
    EXPECT_FALSE(fs.read_at("/dev/port", 0x61, &b, 1));

    // Every reader over the whole tree, in a child that a hang cannot take down with the test.
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        AttachedMachine am;
        host::fill_from_host(am.m, fs);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // A character device serves read_at (/dev/mem, /dev/port) but is no file to read whole.
    Tree d;
    d.mkdir("/dev");
    std::filesystem::create_symlink("/dev/zero", d.dir + "/dev/mem");
    host::HostFs dfs = d.fs();
    b = 0xAA;
    EXPECT_TRUE(dfs.read_at("/dev/mem", 0x400, &b, 1));
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(dfs.read_file("/dev/mem", &bytes, 16));
}
