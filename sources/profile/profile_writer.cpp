/*
 * Writes a captured machine out as a profile directory: machine.toml, plus mem.bin and pci.txt
 * when there is something to put in them. The TOML text is collected in one stream, section by
 * section, while the side files are written on the way. What goes in is narrowed by the call log
 * and the memory read map, so ports, PCI functions, CPUID leaves and PnP nodes appear only if the
 * program asked for them. The helpers at the top produce value texts in the notation the profile
 * loader parses; failures are thrown as exceptions.
 */
#include "sources/profile/profile_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include "sources/profile/toml.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <new>
#include <sstream>
#include <stdexcept>

#include "emu/services.h"
#include "emu/video_layout.h"
#include "platform/pcdata.h"

namespace profile {

// The emulated PC's model is this layer's vocabulary.
using namespace emu;

namespace {

// `digits` is a minimum width: with 2, 0x21 gives "0x21" and 0x3DA still gives "0x3DA". Callers
// that want bare digits drop the prefix with substr(2).
std::string hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, (unsigned)v);
    return buf;
}

// A string stream that could not grow sets its bad bit and drops the rest:
// a cut text is never taken for the whole.
std::string text_of(const std::ostringstream& o) {
    if (o.bad()) throw std::bad_alloc();
    return o.str();
}

std::string quoted(const std::string& s) {
    std::ostringstream o;
    // The TOML library does the quoting and escaping, so a quote or backslash in the text cannot
    // end the string early.
    o << toml::value<std::string>(s);
    return text_of(o);
}

// The quotes are part of the result, because TOML has no far address type and the loader takes
// this one as a string.
std::string far(uint16_t seg, uint16_t off) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"%04X:%04X\"", seg, off);
    return buf;
}

// A register answer as the loader reads it: the registers it names, with
// the narrowest names that cover exactly the bits it sets.
std::string answer(const RegAnswer& a) {
    // Indexed directly by register number, so these names must stay in the order of the R_
    // constants from R_EAX to R_EBP. The low and high tables stop at edx, as the other registers
    // have no byte names.
    static const char* const wide[] = {"eax", "ebx", "ecx", "edx", "esi", "edi", "ebp"};
    static const char* const word[] = {"ax", "bx", "cx", "dx", "si", "di", "bp"};
    static const char* const low[] = {"al", "bl", "cl", "dl"};
    static const char* const high[] = {"ah", "bh", "ch", "dh"};
    std::string out = "{ ";
    bool first = true;
    auto item = [&](const std::string& name, const std::string& value) {
        out += (first ? "" : ", ") + name + " = " + value;
        first = false;
    };
    if (a.cf) item("cf", "1");
    for (int r = R_EAX; r <= R_EBP; r++) {
        uint32_t m = a.mask[r], v = a.value[r];
        if (!m) continue;
        if (m & 0xFFFF0000u) {
            // The loader names a register's upper half only as part of all 32 bits.
            item(wide[r], hex(v, 8));
        } else if (m == 0xFFFFu || r > R_EDX) {
            // SI, DI and BP always come here when their upper half is unset, since no narrower
            // name exists for them.
            item(word[r], hex(v & 0xFFFFu, 4));
        } else {
            // Mask 0xFF00 with value 0x8600 gives ah = 0x86, which parse_answer turns back into
            // the same mask and value.
            if (m & 0xFF00u) item(high[r], hex((v >> 8) & 0xFFu, 2));
            if (m & 0x00FFu) item(low[r], hex(v & 0xFFu, 2));
        }
    }
    if (a.mask[R_DS]) item("ds", hex(a.value[R_DS] & 0xFFFFu, 4));
    if (a.mask[R_ES]) item("es", hex(a.value[R_ES] & 0xFFFFu, 4));
    // With no items the result is "{ }", a valid empty inline table.
    return out + (first ? "}" : " }");
}

void write_file(const std::string& path, const std::string& bytes) {
    // O_EXCL makes an existing file an error instead of overwriting it, so an earlier capture in
    // the same directory is kept. The directory itself has to exist already.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w < 0 && errno == EINTR) continue;
        // A write that takes nothing is treated as an I/O error; otherwise the loop could run
        // forever.
        if (w <= 0) {
            // errno is saved first because close may change it.
            int e = w < 0 ? errno : EIO;
            ::close(fd);
            throw std::runtime_error(path + ": " + std::strerror(e));
        }
        off += (size_t)w;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) throw std::runtime_error(path + ": " + std::strerror(errno));
}

// The memory the program read, outside its own data block, as runs of
// addresses; runs closer than a paragraph apart are joined (the bytes
// between them stay 00h in the image).
std::vector<std::pair<uint32_t, uint32_t>> read_runs(const Machine& m) {
    // Runs are half-open, first included and second not, and come out in ascending order without
    // overlap.
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    if (!m.mem_reads) return runs;
    const uint32_t block = DATA_BLOCK, block_end = DATA_BLOCK + DATA_BLOCK_SIZE;
    const std::vector<bool>& r = *m.mem_reads;
    for (uint32_t a = 0; a < MEM_SIZE; a++) {
        if (!r[a] || (a >= block && a < block_end)) continue;
        // With a run ending before 0x410, a read at 0x420 leaves a gap of 16 bytes and joins it; a
        // read at 0x421 starts a new run.
        if (!runs.empty() && a - runs.back().second <= 16) {
            runs.back().second = a + 1;
        } else {
            runs.push_back({a, a + 1});
        }
    }
    return runs;
}

}  // namespace

void write_profile(Machine& m, const std::string& dir, const std::string& description) {
    std::ostringstream t;
    t << "# Written by orvscan --capture: what the program read from the machine, no more.\n";
    t << "description = " << quoted(description) << "\n";

    // Memory: one image of the first megabyte in which only the bytes the
    // program read are set.
    std::vector<std::pair<uint32_t, uint32_t>> runs = read_runs(m);
    if (!runs.empty()) {
        // The image starts at address 0 and stops after the last byte read: if that is 0x4FF, the
        // file has 0x500 bytes.
        std::string image((size_t)runs.back().second, '\0');
        const std::vector<bool>& r = *m.mem_reads;
        for (const auto& run : runs)
            for (uint32_t a = run.first; a < run.second; a++)
                if (r[a]) image[a] = (char)m.at(a);
        write_file(dir + "/mem.bin", image);
        t << "\n[memory]\n# only the bytes the program read are set; every other byte is 00h\n";
        t << "images = [ { file = \"mem.bin\", at = 0x00000 } ]\n# read:";
        // The end is turned into an inclusive address here, so the run 0x400 to 0x500 reads
        // "00400-004FF".
        for (const auto& run : runs) t << " " << hex(run.first, 5).substr(2) << "-" << hex(run.second - 1, 5).substr(2);
        t << "\n";
    }

    // Ports: those the program read outside the POS registers.
    std::set<uint16_t> ports;
    for (const CallRecord& c : m.log)
        if (c.kind == CallRecord::PORT_IN) ports.insert(c.port);
    bool any_port = false;
    for (uint16_t p : ports) {
        // These eight ports are left out because the [mca] section describes them. The sum is
        // computed wider than 16 bits, so a high pos_base does not wrap round.
        if (m.sysconf.pos_service && p >= m.sysconf.pos_base && p < m.sysconf.pos_base + 8u) continue;
        auto it = m.ports.find(p);
        const bool unread = m.unread_ports.count(p) != 0;
        if (it == m.ports.end() && !unread) continue;  // reads FFh, as an unlisted port does
        // The heading waits for the first port that is really listed, so no empty section is
        // written.
        if (!any_port) t << "\n[ports]\n";
        any_port = true;
        t << "\"" << hex(p, 2) << "\" = ";
        // The unread mark wins over a value stored for the same port.
        if (unread)
            t << "\"unread\"\n";
        else
            t << hex(it->second, 2) << "\n";
    }

    // The video state the screen starts from.
    uint8_t mode = m.at(BDA_VIDEO_MODE) == MODE_MONO_TEXT ? MODE_MONO_TEXT : MODE_COLOUR_TEXT;
    // Six bits remain, so p6 is at most 63. It is both the palette value and the index of the one
    // DAC entry written below.
    uint8_t p6 = m.video.palette[6] & 0x3F;
    // Only two modes can come out: whatever is not the mono text mode is written as the colour
    // one. The page is cut to 0 to 7.
    t << "\n[video]\nmode = " << hex(mode, 2) << "\npage = " << (m.at(BDA_ACTIVE_PAGE) & 7) << "\ncursor = ["
      << hex(m.at(BDA_CURSOR_START), 2) << ", " << hex(m.at(BDA_CURSOR_END), 2) << "]\nvga = "
      << (m.video.vga ? "true" : "false") << "\ndisplay_code = " << hex(m.video.display_code, 2)
      << "\npalette6 = " << hex(p6, 2) << "\ndac = { \"" << hex(p6, 2) << "\" = [" << hex(m.video.dac[p6][0], 2) << ", "
      << hex(m.video.dac[p6][1], 2) << ", " << hex(m.video.dac[p6][2], 2) << "] }\n";

    // The casts make the stream print numbers; a byte-sized type would come out as a character.
    t << "\n[dos]\nversion = [" << (int)m.dos.major << ", " << (int)m.dos.minor << "]\n";

    if (m.int11 || m.int12 || m.int15_88) {
        t << "\n[bios]\n";
        if (m.int11) t << "int11 = " << answer(*m.int11) << "\n";
        if (m.int12) t << "int12 = " << answer(*m.int12) << "\n";
        if (m.int15_88) t << "int15_88 = " << answer(*m.int15_88) << "\n";
    }

    if (m.xms.present) {
        t << "\n[xms]\nentry = " << far(m.xms.seg, m.xms.off) << "\nversion = " << answer(m.xms.fn00)
          << "\nfree = " << answer(m.xms.fn08) << "\n";
    }

    // PCI: the functions the scan found, as `lspci -x` shows their headers,
    // and the registers whose reads the BIOS refuses.
    if (m.pci.present) {
        t << "\n[pci]\ninstall = " << answer(m.pci.install) << "\n";
        // The functions whose configuration was read through INT 1Ah with AX = B109h (word) or
        // B10Ah (doubleword), taken from BX. The set removes repeats and sorts them by address.
        std::set<uint16_t> read_bdfs;
        for (const CallRecord& c : m.log)
            if (c.kind == CallRecord::INT && c.vector == 0x1A && reg_hi(c.in.eax) == 0xB1 &&
                (reg_lo(c.in.eax) == 0x09 || reg_lo(c.in.eax) == 0x0A))
                read_bdfs.insert(reg_x(c.in.ebx));
        std::string text;
        for (uint16_t bdf : read_bdfs) {
            auto it = m.pci.config.find(bdf);
            // An address the program probed but the machine has no function at gets no entry.
            if (it == m.pci.config.end()) continue;
            const std::array<uint8_t, 256>& c = it->second;
            char line[64];
            // The address 0x00FB is printed as 00:1f.3. Class, vendor and device numbers are
            // stored low byte first, hence the swapped indexes.
            std::snprintf(line, sizeof line, "%02x:%02x.%u %02x%02x: %02x%02x:%02x%02x\n", bdf >> 8, (bdf >> 3) & 0x1F,
                          bdf & 7, c[0x0B], c[0x0A], c[1], c[0], c[3], c[2]);
            text += line;
            // Only the 64-byte header is written. Four rows are one of the two lengths
            // parse_pci_config_text accepts, and it leaves the other 192 bytes at 00h.
            for (int row = 0; row < 0x40; row += 16) {
                std::snprintf(line, sizeof line, "%02x:", row);
                text += line;
                for (int i = 0; i < 16; i++) {
                    std::snprintf(line, sizeof line, " %02x", c[(size_t)(row + i)]);
                    text += line;
                }
                text += "\n";
            }
            // The blank line closes the function for the parser.
            text += "\n";
        }
        if (!text.empty()) {
            write_file(dir + "/pci.txt", text);
            t << "config = \"pci.txt\"\n";
        }
        bool first = true;
        for (const auto& [key, ah] : m.pci.failing_reads) {
            // The key holds the function address above an 8-bit register number: 0x00FB40 is
            // register 40h of 00:1f.3.
            uint16_t bdf = (uint16_t)(key >> 8);
            if (!read_bdfs.count(bdf)) continue;
            char b[32];
            std::snprintf(b, sizeof b, "\"%02x:%02x.%u\"", bdf >> 8, (bdf >> 3) & 0x1F, bdf & 7);
            // The array is opened by its first entry and closed after the loop only if one was
            // written. TOML allows the comma after the last element.
            t << (first ? "failing_reads = [\n" : "") << "  { bdf = " << b << ", reg = " << hex(key & 0xFF, 2)
              << ", ah = " << hex(ah, 2) << " },\n";
            first = false;
        }
        if (!first) t << "]\n";
    } else {
        // Without PCI the section is needed only if the refusal differs from the default one, so
        // carry, masks and values are all compared.
        RegAnswer def = refusal_86();
        const RegAnswer& r = m.pci.refusal;
        if (r.cf != def.cf || std::memcmp(r.mask, def.mask, sizeof r.mask) != 0 ||
            std::memcmp(r.value, def.value, sizeof r.value) != 0)
            t << "\n[pci]\nrefusal = " << answer(r) << "\n";
    }

    // The processor: the toggle results and the leaves the program asked.
    std::set<uint32_t> leaves;
    // A leaf asked several times is written once, in ascending order.
    for (const CallRecord& c : m.log)
        if (c.kind == CallRecord::CPUID) leaves.insert(c.in.eax);
    uint32_t before = 0, after = 0;
    // XOR of the flags before and after leaves the bit set only if the toggle took effect.
    cpu_eflags_toggle(m, PC_EFLAGS_ID, &before, &after);
    bool id = ((before ^ after) & PC_EFLAGS_ID) != 0;
    cpu_eflags_toggle(m, PC_EFLAGS_AC, &before, &after);
    bool ac = ((before ^ after) & PC_EFLAGS_AC) != 0;
    t << "\n[cpu]\nid_toggles = " << (id ? "true" : "false") << "\nac_toggles = " << (ac ? "true" : "false") << "\n";
    if (!leaves.empty()) {
        t << "\n[cpu.leaves]\n# EAX, EBX, ECX, EDX\n";
        for (uint32_t leaf : leaves) {
            uint32_t out[4] = {0, 0, 0, 0};
            // The registers come from asking the machine model again, not from the log, which
            // supplies only the leaf numbers.
            cpu_cpuid(m, leaf, out);
            t << "\"" << hex(leaf, 8) << "\" = [" << hex(out[0], 8) << ", " << hex(out[1], 8) << ", " << hex(out[2], 8)
              << ", " << hex(out[3], 8) << "]\n";
        }
    }

    if (m.sysconf.c0 || m.sysconf.c4_refusal) {
        t << "\n[sysconf]\n";
        if (m.sysconf.c0) t << "c0 = " << answer(*m.sysconf.c0) << "\n";
        if (m.sysconf.c4_refusal) t << "c4_refusal = " << answer(*m.sysconf.c4_refusal) << "\n";
    }
    if (m.sysconf.pos_service) {
        t << "\n[mca]\npos_base = " << hex(m.sysconf.pos_base, 4) << "\nslots = [\n";
        // Slots are written in order, refusing ones included, because an entry has no number of
        // its own and its position tells which slot it is.
        for (const McaSlotState& s : m.sysconf.slots) {
            if (!s.accept) {
                t << "  { accept = false },\n";
                continue;
            }
            t << "  { pos = \"";
            // Bytes are two hex digits with blanks between, the form parse_hex reads.
            for (size_t i = 0; i < s.pos.size(); i++) t << (i ? " " : "") << hex(s.pos[i], 2).substr(2);
            t << "\" },\n";
        }
        t << "]\n";
    }

    // The PnP BIOS: function 00h's answer and the nodes function 01h handed out.
    if (m.pnp.present) {
        // The program fetches from handle 0 on along the next handles the BIOS
        // gives, so the nodes it got are that chain (when it called 01h at all).
        bool fetched = false;
        for (const CallRecord& c : m.log)
            if (c.kind == CallRecord::FAR_STACK && c.seg == m.pnp.seg && c.off == m.pnp.off && !c.args.empty() &&
                c.args[0] == 1)
                fetched = true;
        std::set<uint8_t> asked;
        // Follows the next links from handle 0: with 0 to 1 to 2 to FFh, asked becomes 0, 1 and 2.
        // A handle seen before or 64 entries end the walk, so a chain that loops cannot hang it.
        for (uint8_t h = 0; fetched && asked.size() < 64 && !asked.count(h);) {
            const PnpNodeImage* node = nullptr;
            for (const PnpNodeImage& n : m.pnp.nodes)
                if (n.handle == h) node = &n;
            if (!node) break;
            // Inserted before the status test, so a node that answered with an error is kept in
            // the profile as well.
            asked.insert(h);
            if (node->status != 0 || node->next == 0xFF) break;
            h = node->next;
        }
        // Count and size are what function 00h reported, so the count may be larger than the
        // number of nodes listed below.
        t << "\n[pnp]\nentry = " << far(m.pnp.seg, m.pnp.off) << "\nfn00 = { status = " << hex(m.pnp.fn00_status, 4)
          << ", count = " << (int)m.pnp.node_count << ", size = " << m.pnp.node_size << " }\nunknown_handle = "
          << hex(m.pnp.unknown_handle_status, 4) << "\n";
        bool first = true;
        // Nodes keep the order they have in the machine, not that of the chain; the next field
        // carries the links.
        for (const PnpNodeImage& n : m.pnp.nodes) {
            if (!asked.count(n.handle)) continue;
            t << (first ? "nodes = [\n" : "") << "  { handle = " << hex(n.handle, 2) << ", next = " << hex(n.next, 2)
              << ", status = " << hex(n.status, 4) << ", hex = \"";
            for (size_t i = 0; i < n.bytes.size(); i++) t << (i ? " " : "") << hex(n.bytes[i], 2).substr(2);
            t << "\" },\n";
            first = false;
        }
        if (!first) t << "]\n";
    }

    // Written last: a directory without it is no profile.
    write_file(dir + "/machine.toml", text_of(t));
}

}  // namespace profile
