/*
 * Serves the three DOS memory calls by walking and rewriting the control blocks in the emulated
 * machine's own memory, so the chain there is the record of what is allocated. A block is one
 * control paragraph followed by its data, and programs see the data segment, one above the control
 * block. Allocation joins free neighbours while it walks and cuts the block it takes; a resize
 * takes in the free room behind the block first, then cuts back. Freeing just clears the owner and
 * leaves the joining to later calls.
 */
#include "dos_memory.h"

namespace dosrun {

namespace {

constexpr uint16_t ERR_ARENA_TRASHED = 0x07;
constexpr uint16_t ERR_NO_MEMORY = 0x08;
constexpr uint16_t ERR_BAD_BLOCK = 0x09;

// A view of a control block, not a copy: each getter reads emulated memory again, so a value
// needed after set() must be saved before it.
struct Mcb {
    emu::Machine* mp;
    emu::Machine& mach() const { return *mp; }
    uint16_t seg;
    uint32_t at() const { return (uint32_t)seg * 16; }
    uint8_t type() const { return mach().at(at()); }
    bool valid() const { return type() == 'M' || type() == 'Z'; }
    bool last() const { return type() == 'Z'; }
    uint16_t owner() const { return (uint16_t)(mach().at(at() + 1) | mach().at(at() + 2) << 8); }
    uint16_t size() const { return (uint16_t)(mach().at(at() + 3) | mach().at(at() + 4) << 8); }
    uint16_t next() const { return (uint16_t)(seg + 1 + size()); }
    void set(uint8_t type, uint16_t owner, uint16_t size) {
        mach().at(at()) = type;
        mach().at(at() + 1) = (uint8_t)owner;
        mach().at(at() + 2) = (uint8_t)(owner >> 8);
        mach().at(at() + 3) = (uint8_t)size;
        mach().at(at() + 4) = (uint8_t)(size >> 8);
    }
};

void fail(Regs& r, uint16_t code) {
    set_x(r.eax, code);
    r.cflag = 1;
}

// Joins the free blocks that follow b into it while b is free.
void join_free(Mcb b) {
    while (!b.last()) {
        Mcb n{b.mp, b.next()};
        if (!n.valid() || n.owner() != 0 || b.owner() != 0) return;
        // The absorbed control paragraph becomes data: sizes 5 and 10 join to 16. Taking over n's
        // type moves the end mark 'Z' along with it.
        b.set(n.type(), 0, (uint16_t)(b.size() + 1 + n.size()));
    }
}

// Cuts b to `size` paragraphs; the rest becomes a free block behind it.
void split(Mcb b, uint16_t size) {
    if (b.size() <= size) return;
    Mcb rest{b.mp, (uint16_t)(b.seg + 1 + size)};
    // The new control block costs a paragraph: cutting 20 to 8 leaves 11 free. It is written
    // before b changes, because it inherits b's type, which may be 'Z'.
    rest.set(b.type(), 0, (uint16_t)(b.size() - size - 1));
    b.set('M', b.owner(), size);
}

}  // namespace

bool DosMemory::call(Regs& r) {
    uint8_t ah = reg_hi(r.eax);
    uint16_t bx = reg_x(r.ebx);
    switch (ah) {
        case 0x48: {
            uint16_t largest = 0;
            for (Mcb b{&m_, first_};; b = Mcb{&m_, b.next()}) {
                if (!b.valid()) {
                    fail(r, ERR_ARENA_TRASHED);
                    return true;
                }
                if (b.owner() == 0) {
                    join_free(b);
                    if (b.size() >= bx) {
                        split(b, bx);
                        // The type is read again here, since split may have turned 'Z' into 'M'.
                        b.set(b.type(), owner_, bx);
                        set_x(r.eax, (uint16_t)(b.seg + 1));
                        r.cflag = 0;
                        return true;
                    }
                    if (b.size() > largest) largest = b.size();
                }
                if (b.last()) break;
            }
            fail(r, ERR_NO_MEMORY);
            set_x(r.ebx, largest);
            return true;
        }
        case 0x49:
        case 0x4A: {
            Mcb b{&m_, (uint16_t)(r.es - 1)};
            if (!b.valid()) {
                fail(r, ERR_BAD_BLOCK);
                return true;
            }
            if (ah == 0x49) {
                b.set(b.type(), 0, b.size());
                r.cflag = 0;
                return true;
            }
            // Resize: the free blocks behind it count as room.
            uint16_t was = b.size();
            if (!b.last()) {
                Mcb n{&m_, b.next()};
                if (n.valid() && n.owner() == 0) {
                    join_free(n);
                    uint16_t owner = b.owner();
                    b.set(n.type(), owner, (uint16_t)(b.size() + 1 + n.size()));
                }
            }
            if (bx > b.size()) {
                // The block has already grown at this point, so BX reports the size it could
                // reach.
                uint16_t most = b.size();
                fail(r, ERR_NO_MEMORY);
                set_x(r.ebx, most);
                split(b, was);  // the block keeps its size, the room behind it stays free
                return true;
            }
            split(b, bx);
            r.cflag = 0;
            return true;
        }
        default: return false;
    }
}

}  // namespace dosrun
