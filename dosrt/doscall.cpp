// The DOS file handle services on INT 21h. A DOS path is an ASCIIZ string in
// the data segment (DS:DX).
#include "handles.h"
#include "intr.h"

namespace {

// The mask keeps a success between 0 and 65535, so -1 can only mean that DOS set carry.
int32_t answer(const Regs& r) { return r.cflag ? -1 : (int32_t)(r.eax & 0xFFFFu); }

}  // namespace

extern "C" {

int rt_dos_open(const char* path, uint8_t access) {
    Regs r = dos_regs((uint16_t)(0x3D00u | access));
    r.edx = (uint32_t)(uintptr_t)path;
    rt_intr(0x21, &r);
    return answer(r);
}

// An existing file is cut to zero length, which is why dos_fopen takes AH=5Bh for "wx".
int rt_dos_create(const char* path) {
    Regs r = dos_regs(0x3C00u);
    r.ecx = 0;
    r.edx = (uint32_t)(uintptr_t)path;
    rt_intr(0x21, &r);
    return answer(r);
}

int32_t rt_dos_read(int handle, void* dst, uint16_t n) {
    Regs r = dos_regs(0x3F00u);
    r.ebx = (uint32_t)handle;
    r.ecx = n;
    r.edx = (uint32_t)(uintptr_t)dst;
    rt_intr(0x21, &r);
    return answer(r);
}

// A short count is not an error here; flush_writes loops on it. With n = 0 DOS sets the file's
// length to the current position.
int32_t rt_dos_write(int handle, const void* src, uint16_t n) {
    Regs r = dos_regs(0x4000u);
    r.ebx = (uint32_t)handle;
    r.ecx = n;
    r.edx = (uint32_t)(uintptr_t)src;
    rt_intr(0x21, &r);
    return answer(r);
}

int32_t rt_dos_seek(int handle, int32_t offset, uint8_t whence) {
    Regs r = dos_regs((uint16_t)(0x4200u | whence));
    r.ebx = (uint32_t)handle;
    // CX:DX carries the signed offset: -3 goes in as FFFFh:FFFDh, and the new position returns in
    // DX:AX.
    r.ecx = (uint32_t)offset >> 16;
    r.edx = (uint32_t)offset & 0xFFFFu;
    rt_intr(0x21, &r);
    if (r.cflag) return -1;
    return (int32_t)(((r.edx & 0xFFFFu) << 16) | (r.eax & 0xFFFFu));
}

int rt_dos_close(int handle) {
    Regs r = dos_regs(0x3E00u);
    r.ebx = (uint32_t)handle;
    rt_intr(0x21, &r);
    return r.cflag ? -1 : 0;
}

int rt_dos_is_device(int handle) {
    Regs r = dos_regs(0x4400u);
    r.ebx = (uint32_t)handle;
    rt_intr(0x21, &r);
    // rt_fopen refuses any nonzero answer, so a failed query also closes the handle.
    if (r.cflag) return -1;
    return (r.edx & 0x80u) ? 1 : 0;
}

}  // extern "C"
