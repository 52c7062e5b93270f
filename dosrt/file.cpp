#include "file.h"

// Streams are few (a database and the report at most at once), so they come
// from a small pool; each has one buffer for reading or writing, and an fseek
// between the two directions, as the C library demands.

struct RtFile {
    int handle;
    bool used, readable, writable, text, error, eof;
    bool writing;        // the buffer holds bytes not yet written
    uint16_t pos, len;   // read buffer: next byte, bytes held; write buffer: bytes held in len
    uint8_t buf[512];
};

namespace {

constexpr int POOL = 3;  // a database, the report, and one spare
RtFile g_pool[POOL];

bool flush_writes(RtFile* f) {
    if (!f->writing) return true;
    uint16_t done = 0;
    while (done < f->len) {
        int32_t n = rt_dos_write(f->handle, f->buf + done, (uint16_t)(f->len - done));
        if (n <= 0) {  // a full disk writes fewer bytes, without an error code
            f->error = true;
            f->len = 0;
            f->writing = false;
            return false;
        }
        done = (uint16_t)(done + n);
    }
    f->len = 0;
    f->writing = false;
    return true;
}

bool put_raw(RtFile* f, uint8_t c) {
    if (!f->writing) {
        f->pos = f->len = 0;
        f->writing = true;
    }
    f->buf[f->len++] = c;
    return f->len < sizeof f->buf || flush_writes(f);
}

bool refill(RtFile* f) {
    if (f->eof || f->error) return false;
    int32_t n = rt_dos_read(f->handle, f->buf, sizeof f->buf);
    if (n < 0) {
        f->error = true;
        return false;
    }
    f->pos = 0;
    f->len = (uint16_t)n;
    if (n == 0) f->eof = true;
    return n > 0;
}

// The next byte as stored, or -1.
int get_raw(RtFile* f) {
    if (f->pos >= f->len && !refill(f)) return -1;
    return f->buf[f->pos++];
}

// The next byte as the stream's mode reads it, or -1.
int get_char(RtFile* f) {
    if (!f->readable || f->writing) {
        f->error = f->error || !f->readable;
        if (!f->readable) return -1;
        if (!flush_writes(f)) return -1;
    }
    int c = get_raw(f);
    if (c != '\r' || !f->text) return c;
    if (f->pos >= f->len && !refill(f)) return c;  // CR at the end of the file stays
    if (f->buf[f->pos] == '\n') {
        f->pos++;
        return '\n';
    }
    return c;
}

}  // namespace

extern "C" {

RtFile* rt_fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    const char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') return nullptr;
    bool update = false, binary = false;
    for (const char* m = mode + 1; *m; m++) {
        if (*m == '+') update = true;
        else if (*m == 'b') binary = true;
        else if (*m != 't') return nullptr;
    }
    RtFile* f = nullptr;
    for (RtFile& slot : g_pool)
        if (!slot.used) {
            f = &slot;
            break;
        }
    if (!f) return nullptr;
    int h = -1;
    if (kind == 'r') {
        h = rt_dos_open(path, update ? 2 : 0);
    } else if (kind == 'w') {
        h = rt_dos_create(path);
    } else {
        h = rt_dos_open(path, update ? 2 : 1);
        if (h < 0) h = rt_dos_create(path);
        if (h >= 0 && rt_dos_seek(h, 0, 2) < 0) {
            rt_dos_close(h);
            return nullptr;
        }
    }
    if (h < 0) return nullptr;
    // A name such as CON or NUL opens a device: reading one would wait or
    // read nothing, so it is refused as a file that is not there.
    if (rt_dos_is_device(h) != 0) {
        rt_dos_close(h);
        return nullptr;
    }
    *f = RtFile{};
    f->handle = h;
    f->used = true;
    f->readable = kind == 'r' || update;
    f->writable = kind != 'r' || update;
    f->text = !binary;
    return f;
}

int rt_fclose(RtFile* f) {
    if (!f || !f->used) return -1;
    bool ok = flush_writes(f) && !f->error;
    if (rt_dos_close(f->handle) < 0) ok = false;
    f->used = false;
    return ok ? 0 : -1;
}

size_t rt_fread(void* dst, size_t size, size_t count, RtFile* f) {
    if (!f || !f->used || size == 0 || count == 0) return 0;
    uint8_t* d = (uint8_t*)dst;
    const size_t want = size * count;
    size_t got = 0;
    while (got < want) {
        if (f->text) {
            int c = get_char(f);
            if (c < 0) break;
            d[got++] = (uint8_t)c;
            continue;
        }
        if (f->writing && !flush_writes(f)) break;
        if (!f->readable) {
            f->error = true;
            break;
        }
        if (f->pos >= f->len && !refill(f)) break;
        size_t k = f->len - f->pos;
        if (k > want - got) k = want - got;
        for (size_t i = 0; i < k; i++) d[got + i] = f->buf[f->pos + i];
        f->pos = (uint16_t)(f->pos + k);
        got += k;
    }
    return got / size;
}

size_t rt_fwrite(const void* src, size_t size, size_t count, RtFile* f) {
    if (!f || !f->used || size == 0 || count == 0) return 0;
    if (!f->writable) {
        f->error = true;
        return 0;
    }
    if (!f->writing && f->pos < f->len) {
        // Bytes read ahead: the handle stands past them, the stream before.
        if (rt_dos_seek(f->handle, -(int32_t)(f->len - f->pos), 1) < 0) {
            f->error = true;
            return 0;
        }
    }
    const uint8_t* s = (const uint8_t*)src;
    const size_t n = size * count;
    size_t done = 0;
    for (; done < n; done++) {
        if (f->text && s[done] == '\n' && !put_raw(f, '\r')) break;
        if (!put_raw(f, s[done])) break;
    }
    return done / size;
}

char* rt_fgets(char* s, int n, RtFile* f) {
    if (!f || !f->used || !s || n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
        if (f->readable && !f->writing && f->pos < f->len) {
            // The bytes up to a line end straight from the buffer, without a
            // call per byte; a CR goes the general way.
            const uint8_t* b = f->buf;
            uint16_t p = f->pos;
            const int room = n - 1 - i;
            const uint16_t end = (uint16_t)(f->len - p < room ? f->len : p + room);
            while (p < end && b[p] != '\n' && b[p] != '\r') s[i++] = (char)b[p++];
            f->pos = p;
            if (p < end && b[p] == '\n') {
                s[i++] = '\n';
                f->pos = (uint16_t)(p + 1);
                break;
            }
            if (p == end) continue;
        }
        int c = get_char(f);
        if (c < 0) break;
        s[i++] = (char)c;
        if (c == '\n') break;
    }
    s[i] = 0;
    if (i == 0 || f->error) return nullptr;
    return s;
}

int rt_fputc(int c, RtFile* f) {
    unsigned char b = (unsigned char)c;
    return rt_fwrite(&b, 1, 1, f) == 1 ? b : -1;
}

int rt_fflush(RtFile* f) {
    if (!f || !f->used) return -1;
    return flush_writes(f) ? 0 : -1;
}

int rt_fseek(RtFile* f, long offset, int whence) {
    if (!f || !f->used || whence < 0 || whence > 2) return -1;
    if (!flush_writes(f)) return -1;
    if (whence == 1) offset -= (long)(f->len - f->pos);  // the bytes read ahead
    f->pos = f->len = 0;
    if (rt_dos_seek(f->handle, (int32_t)offset, (uint8_t)whence) < 0) return -1;
    f->eof = false;
    return 0;
}

long rt_ftell(RtFile* f) {
    if (!f || !f->used) return -1;
    int32_t at = rt_dos_seek(f->handle, 0, 1);
    if (at < 0) return -1;
    if (f->writing) return (long)at + f->len;
    return (long)at - (long)(f->len - f->pos);
}

int rt_ferror(RtFile* f) { return f && f->error ? 1 : 0; }
int rt_feof(RtFile* f) { return f && f->eof && f->pos >= f->len ? 1 : 0; }
int rt_fhandle(RtFile* f) { return f && f->used ? f->handle : -1; }

}  // extern "C"
