// The DOS file handle services the runtime's streams stand on (INT 21h on
// DOS; the host tests put POSIX files behind them). Each returns -1 on
// failure, as the carry flag reports it.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
int rt_dos_open(const char* path, uint8_t access);  // 3Dh: 0 read, 1 write, 2 both
int rt_dos_create(const char* path);                 // 3Ch, normal attributes
int32_t rt_dos_read(int handle, void* dst, uint16_t n);         // 3Fh
int32_t rt_dos_write(int handle, const void* src, uint16_t n);  // 40h
int32_t rt_dos_seek(int handle, int32_t offset, uint8_t whence);  // 42h: the new position
int rt_dos_close(int handle);                        // 3Eh
int rt_dos_is_device(int handle);                    // 4400h: 1 device, 0 file, -1 failure
}
