#include "dos_process.h"

#include <algorithm>
#include <cstring>

#include "platform/pcdata.h"

namespace dosrun {

namespace {

uint16_t word_at(const std::string& s, size_t off) { return le16(reinterpret_cast<const uint8_t*>(s.data()) + off); }

void put_byte(emu::Machine& m, uint16_t seg, uint16_t off, uint8_t v) { m.at((uint32_t)seg * 16 + off) = v; }
void put_word(emu::Machine& m, uint16_t seg, uint16_t off, uint16_t v) {
    put_byte(m, seg, off, (uint8_t)v);
    put_byte(m, seg, (uint16_t)(off + 1), (uint8_t)(v >> 8));
}

// A memory control block in front of the block at seg + 1.
void put_mcb(emu::Machine& m, uint16_t seg, bool last, uint16_t owner, uint16_t paragraphs, const char* name) {
    put_byte(m, seg, 0, last ? 'Z' : 'M');
    put_word(m, seg, 1, owner);
    put_word(m, seg, 3, paragraphs);
    for (int i = 0; i < 8; i++) put_byte(m, seg, (uint16_t)(8 + i), 0);
    for (int i = 0; i < 8 && name[i]; i++) put_byte(m, seg, (uint16_t)(8 + i), (uint8_t)name[i]);
}

}  // namespace

bool load_mz(emu::Machine& m, const std::string& image, const std::string& tail, const std::string& name,
             uint16_t mem_top, DosProcess& out, std::string& error) {
    if (image.size() < 0x1C || !((image[0] == 'M' && image[1] == 'Z') || (image[0] == 'Z' && image[1] == 'M'))) {
        error = "not an MZ executable";
        return false;
    }
    if (tail.size() > 126) {
        error = "the command tail is longer than the 126 characters DOS passes";
        return false;
    }
    uint16_t last_page = word_at(image, 2), pages = word_at(image, 4), relocs = word_at(image, 6);
    uint16_t header_paras = word_at(image, 8), min_alloc = word_at(image, 0x0A);
    uint32_t file_size = (uint32_t)pages * 512 - (last_page ? 512 - last_page : 0);
    uint32_t header = (uint32_t)header_paras * 16;
    uint16_t reloc_at = word_at(image, 0x18);
    if (pages == 0 || file_size > image.size() || header > file_size || reloc_at + 4u * relocs > image.size()) {
        error = "the MZ header describes more than the file holds";
        return false;
    }
    uint32_t load_size = file_size - header;

    // Environment (with its control block) first, then the PSP's block.
    uint16_t env_mcb = (uint16_t)(PSP_SEGMENT - ENV_PARAGRAPHS - 2);
    uint16_t env = (uint16_t)(env_mcb + 1);
    uint16_t psp = PSP_SEGMENT;
    uint16_t load_seg = (uint16_t)(psp + 0x10);
    uint16_t max_alloc = word_at(image, 0x0C);
    uint32_t image_paras = 0x10 + (load_size + 15) / 16;
    uint32_t available = mem_top > psp ? (uint32_t)(mem_top - psp) : 0;
    if (image_paras + min_alloc > available) {
        error = "the program does not fit into conventional memory";
        return false;
    }
    // As DOS does: the program's block holds the image and as many extra
    // paragraphs as the header asks for at most; the rest stays free.
    uint32_t block = image_paras + std::min<uint32_t>(max_alloc, available - image_paras);
    uint16_t top = (uint16_t)(psp + block);
    put_mcb(m, env_mcb, false, psp, ENV_PARAGRAPHS, "");
    bool rest = mem_top - top >= 2;  // room for a free block's control block and a paragraph
    if (!rest) block = available, top = mem_top;
    put_mcb(m, (uint16_t)(psp - 1), !rest, psp, (uint16_t)block, "");
    if (rest) put_mcb(m, top, true, 0, (uint16_t)(mem_top - top - 1), "");
    // An empty environment, then the count of strings that follow and the
    // program's own path.
    uint16_t o = 0;
    put_byte(m, env, o++, 0);
    put_byte(m, env, o++, 0);
    put_word(m, env, o, 1);
    o += 2;
    for (size_t i = 0; i < name.size() && o < ENV_PARAGRAPHS * 16 - 1; i++) put_byte(m, env, o++, (uint8_t)name[i]);
    put_byte(m, env, o, 0);

    // The PSP.
    for (uint16_t i = 0; i < 0x100; i++) put_byte(m, psp, i, 0);
    put_byte(m, psp, 0x00, 0xCD);  // INT 20h
    put_byte(m, psp, 0x01, 0x20);
    put_word(m, psp, 0x02, top);
    for (int v = 0x22; v <= 0x24; v++) {  // terminate, Ctrl-Break and critical error vectors as DOS saw them
        uint16_t at = (uint16_t)(0x0A + (v - 0x22) * 4);
        for (int i = 0; i < 4; i++) put_byte(m, psp, (uint16_t)(at + i), m.at((uint32_t)v * 4 + i));
    }
    put_word(m, psp, 0x16, psp);  // its own parent: started by the shell of this emulated DOS
    const uint8_t jft[20] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 20; i++) put_byte(m, psp, (uint16_t)(0x18 + i), jft[i]);
    put_word(m, psp, 0x2C, env);
    put_word(m, psp, 0x32, 20);
    put_word(m, psp, 0x34, 0x18);
    put_word(m, psp, 0x36, psp);
    put_byte(m, psp, 0x50, 0xCD);  // INT 21h, RETF
    put_byte(m, psp, 0x51, 0x21);
    put_byte(m, psp, 0x52, 0xCB);
    for (uint16_t fcb : {0x5C, 0x6C}) {  // unopened FCBs: default drive, blank name
        for (int i = 1; i <= 11; i++) put_byte(m, psp, (uint16_t)(fcb + i), ' ');
    }
    put_byte(m, psp, 0x80, (uint8_t)tail.size());
    for (size_t i = 0; i < tail.size(); i++) put_byte(m, psp, (uint16_t)(0x81 + i), (uint8_t)tail[i]);
    put_byte(m, psp, (uint16_t)(0x81 + tail.size()), 0x0D);

    // The load module and its relocations.
    for (uint32_t i = 0; i < load_size; i++) m.at((uint32_t)load_seg * 16 + i) = (uint8_t)image[header + i];
    for (uint16_t i = 0; i < relocs; i++) {
        uint16_t off = word_at(image, reloc_at + 4u * i), seg = word_at(image, reloc_at + 4u * i + 2);
        uint32_t at = ((uint32_t)(uint16_t)(load_seg + seg)) * 16 + off;
        uint16_t v = (uint16_t)(m.at(at) | m.at(at + 1) << 8);
        v = (uint16_t)(v + load_seg);
        m.at(at) = (uint8_t)v;
        m.at(at + 1) = (uint8_t)(v >> 8);
    }
    // DOS leaves the rest of the block as it was: a pattern instead of
    // zeros shows a program that reads memory it never wrote, and where the
    // stack has been.
    const uint32_t image_end = (uint32_t)load_seg * 16 + load_size;
    const uint32_t block_end = std::min<uint32_t>((uint32_t)top * 16, emu::MEM_SIZE);
    if (image_end < block_end) std::fill(m.mem->begin() + image_end, m.mem->begin() + block_end, UNTOUCHED);
    out.psp = psp;
    out.env = env;
    out.ss = (uint16_t)(word_at(image, 0x0E) + load_seg);
    out.sp = word_at(image, 0x10);
    out.ip = word_at(image, 0x14);
    out.cs = (uint16_t)(word_at(image, 0x16) + load_seg);
    out.mem_top = mem_top;
    out.first_mcb = env_mcb;
    out.image_end = image_end;
    return true;
}

uint32_t stack_used(const emu::Machine& m, const DosProcess& p) {
    // Up from the image's end: past the zeroed data the start-up code wrote,
    // the untouched bytes begin (16 in a row), and the first changed byte
    // above them is the deepest the stack went. A stack that ran into the
    // data leaves no such run: all of it counts then.
    const uint32_t top = (uint32_t)p.ss * 16 + (p.sp ? p.sp : 0x10000);
    uint32_t a = p.image_end, run = 0;
    while (a < top && run < 16) run = m.at(a++) == UNTOUCHED ? run + 1 : 0;
    if (run < 16) return top - p.image_end;
    while (a < top && m.at(a) == UNTOUCHED) a++;
    return top - a;
}

}  // namespace dosrun
