; A small MZ program for the DOS harness's own tests: it prints what DOS and
; the emulated PC hand it, one fact per line, and ends with errorlevel 7.
; Letters in the command tail add steps: K reads keys after writing to the
; screen, U calls an interrupt nobody answers, O writes to a port, L loops
; for ever, D pushes 512 bytes, F shows FLAGS bits 12-15 after POPF of
; 0000h and of F000h, V takes INT 23h and leaves it so, B takes INT 23h and
; INT 24h, reads a key and writes to a file, and gives both vectors back, I
; shows handle 0's device information and reads it three times by handle, P
; tries names outside the current directory, W writes 32 KB blocks to BIG.TXT
; until the disk is full.
        cpu 586
        bits 16

section hdr start=0
        db 'MZ'
        dw (32 + img_size + dat_size) % 512          ; bytes in the last page
        dw (32 + img_size + dat_size + 511) / 512    ; pages
        dw 1                                          ; relocations
        dw 2                                          ; header paragraphs
        dw 0x40                                       ; minimum extra paragraphs: the stack
        dw 0x40                                       ; maximum: DOS keeps the rest free
        dw (img_size + dat_size) / 16                 ; SS, relative to the load segment
        dw 0x0400                                     ; SP
        dw 0
        dw start                                      ; IP
        dw 0                                          ; CS, relative
        dw 0x1C                                       ; relocation table
        dw 0
        dw data_fixup, 0                              ; the word holding the data segment
        times 32 - ($ - $$) db 0

section img follows=hdr vstart=0 align=16
start:
        mov bp, ds                      ; the PSP
        mov ax, img_size / 16           ; the data segment, relocated by DOS
data_fixup equ $ - 2
        mov ds, ax
        mov [psp], bp

        ; command tail: its length and its text
        mov si, s_tail
        call puts
        mov es, bp
        mov cl, [es:0x80]
        mov al, cl
        call hex8
        call space
        xor ch, ch
        mov si, 0x81
.tail:  jcxz .tailend
        mov al, [es:si]
        call putc
        inc si
        dec cx
        jmp .tail
.tailend:
        call crlf

        ; PSP: INT 20h at 0, the end of the program's block behind the stack
        ; segment, the code segment relative to
        ; the PSP, the stack pointer; data and stack segments relative to the
        ; code as the header places them
        mov si, s_psp
        call puts
        mov ax, [es:0]
        xchg al, ah
        call hex16
        call space
        mov ax, [es:2]                  ; the block ends with the extra paragraphs
        mov bx, ss
        sub ax, bx
        call hex16
        call space
        mov ax, cs
        sub ax, bp
        call hex16
        call space
        mov ax, sp
        call hex16
        call space
        mov si, s_data                  ; read through the relocated segment
        call puts
        call space
        mov si, s_reloc                 ; data and stack where the header put them
        mov bx, cs
        mov ax, ds
        sub ax, bx
        cmp ax, img_size / 16
        jne .badseg
        mov ax, ss
        sub ax, bx
        cmp ax, (img_size + dat_size) / 16
        je .segok
.badseg:
        mov si, s_noreloc
.segok: call puts
        call crlf

        ; DOS version
        mov si, s_ver
        call puts
        mov ah, 0x30
        int 0x21
        call hex16
        call crlf

        ; INT 12h, and a PCI BIOS call the machine refuses
        mov si, s_mem
        call puts
        int 0x12
        call hex16
        call space
        mov ax, 0xB101
        int 0x1A
        call carry
        mov al, ah
        call hex8
        call crlf

        ; CPUID leaf 0: the vendor text
        mov si, s_cpuid
        call puts
        xor eax, eax
        cpuid
        mov [vendor], ebx
        mov [vendor + 4], edx
        mov [vendor + 8], ecx
        mov si, vendor
        call puts
        call crlf

        ; EFLAGS: do bits 21 (ID) and 18 (AC) change?
        mov si, s_flags
        call puts
        mov ebx, 0x200000
        call toggles
        call space
        mov ebx, 0x40000
        call toggles
        call crlf

        ; ports 21h (listed) and 60h (not listed)
        mov si, s_port
        call puts
        in al, 0x21
        call hex8
        call space
        in al, 0x60
        call hex8
        call crlf

        ; XMS: installation check, entry point, function 00h by far call
        mov si, s_xms
        call puts
        mov ax, 0x4300
        int 0x2F
        call hex8
        call space
        mov ax, 0x4310
        int 0x2F
        mov [xms], bx
        mov [xms + 2], es
        mov ax, es
        call hex16
        mov al, ':'
        call putc
        mov ax, bx
        call hex16
        call space
        xor ah, ah
        call far [xms]
        call hex16
        call space
        mov ax, bx
        call hex16
        call crlf

        ; PnP BIOS function 00h: arguments on the stack, last one pushed first
        mov si, s_pnp
        call puts
        push word 0xF000                ; BIOS selector
        push ds
        push word nsize
        push ds
        push word ncount
        push word 0                     ; function 00h
        call 0xF000:0xE2D0
        add sp, 12
        call hex16
        call space
        mov al, [ncount]
        call hex8
        call space
        mov ax, [nsize]
        call hex16
        call crlf

        call files
        call memory

        ; a new file made with create-new, which refuses it the second
        ; time; renamed, renamed again (gone), deleted, deleted again
        mov si, s_ren
        call puts
        mov cx, 2
.new:   push cx
        mov ah, 0x5B
        xor cx, cx
        mov dx, n_v
        int 0x21
        call carry
        jc .newc
        mov bx, ax
        mov ah, 0x3E
        int 0x21
        jmp .newd
.newc:  call hex16
        call space
.newd:  pop cx
        loop .new
        push ds
        pop es
        mov cx, 2
.ren:   mov ah, 0x56
        mov dx, n_v
        mov di, n_w
        int 0x21
        call carry
        jnc .renok
        call hex16
        call space
.renok: loop .ren
        mov cx, 2
.del:   mov ah, 0x41
        mov dx, n_w
        int 0x21
        call carry
        jnc .delok
        call hex16
        call space
.delok: loop .del
        call crlf

        mov si, s_date                  ; the year of DOS's date
        call puts
        mov ah, 0x2A
        int 0x21
        mov ax, cx
        call hex16
        call crlf

        mov es, [psp]                   ; the steps the tail asks for
        mov cl, [es:0x80]
        xor ch, ch
        mov di, 0x81
.steps: jcxz .done
        mov al, [es:di]
        cmp al, 'K'
        jne .notk
        call keys
.notk:  cmp al, 'U'
        jne .notu
        int 0x60
.notu:  cmp al, 'O'
        jne .noto
        mov al, 0
        out 0x80, al
.noto:  cmp al, 'L'
        jne .notl
        jmp $
.notl:  cmp al, 'D'
        jne .notd
        push cx                         ; 512 bytes of stack, none of them F6h
        mov cx, 255
        mov ax, 0x1234
.push:  push ax
        loop .push
        add sp, 510
        pop cx
.notd:  cmp al, 'F'
        jne .notf
        call flags16
.notf:  cmp al, 'V'
        jne .notv
        pusha
        mov ax, 0x2523
        mov dx, on23
        int 0x21
        popa
.notv:  cmp al, 'B'
        jne .notb
        call breaks
.notb:  cmp al, 'I'
        jne .noti
        call stdin_reads
.noti:  cmp al, 'P'
        jne .notp
        call outside
.notp:  cmp al, 'W'
        jne .notw
        call fill
.notw:  inc di
        dec cx
        jmp .steps
.done:
        mov ax, 0x4C07
        int 0x21

; The file functions: create, write, seek, read, device information,
; attributes, and the errors for a missing file, a missing directory and a
; bad handle.
files:
        mov si, s_file
        call puts
        mov ah, 0x3C
        xor cx, cx
        mov dx, n_file
        int 0x21
        jc .fail
        mov [handle], ax
        mov bx, ax
        mov ah, 0x40
        mov cx, 5
        mov dx, s_abc
        int 0x21
        call hex16
        call space
        mov ax, 0x4200                  ; back to the start
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        int 0x21
        call hex16
        call space
        mov ah, 0x3F
        mov bx, [handle]
        mov cx, 16
        mov dx, buf
        int 0x21
        call hex16
        call space
        mov byte [buf + 3], 0
        mov si, buf
        call puts
        call space
        mov ax, 0x4202                  ; to the end
        mov bx, [handle]
        xor cx, cx
        xor dx, dx
        int 0x21
        call hex16
        call space
        mov ax, 0x4400
        mov bx, [handle]
        int 0x21
        mov ax, dx
        call hex16
        call space
        mov ah, 0x3E
        mov bx, [handle]
        int 0x21
        mov ax, 0x3D00                  ; again, by another spelling
        mov dx, n_file_lower
        int 0x21
        jc .fail
        mov bx, ax
        mov ax, 0x4400
        int 0x21
        mov ax, dx
        call hex16
        call space
        mov ah, 0x3E
        int 0x21
        mov ax, 0x4300
        mov dx, n_file
        int 0x21
        mov ax, cx
        call hex16
        call space
        mov ax, 0x4400                  ; standard output is the console
        mov bx, 1
        int 0x21
        mov ax, dx
        call hex16
        call space
        mov ax, 0x3D00
        mov dx, n_missing
        int 0x21
        call carry
        call hex16
        call space
        mov ax, 0x3D00
        mov dx, n_nodir
        int 0x21
        call carry
        call hex16
        call space
        mov ah, 0x3F
        mov bx, 19
        mov cx, 1
        mov dx, buf
        int 0x21
        call carry
        call hex16
        call crlf

        ; the directory search into our own DTA: the file (attribute, size),
        ; the folder SUB without and with the directory attribute; the
        ; date of an open file
        mov si, s_find
        call puts
        mov ah, 0x1A
        mov dx, dta
        int 0x21
        mov ah, 0x4E
        mov cx, 0x16
        mov dx, n_file
        int 0x21
        call carry
        mov al, [dta + 0x15]
        call hex8
        call space
        mov ax, [dta + 0x1A]
        call hex16
        call space
        mov si, dta + 0x1E
        call puts
        call space
        mov ah, 0x4E
        xor cx, cx
        mov dx, n_sub
        int 0x21
        call carry
        call hex16
        call space
        mov ah, 0x4E
        mov cx, 0x10
        mov dx, n_sub
        int 0x21
        call carry
        mov al, [dta + 0x15]
        call hex8
        call space
        mov ax, 0x3D00
        mov dx, n_file
        int 0x21
        mov bx, ax
        mov ax, 0x5700
        int 0x21
        call carry
        mov ah, 0x3E
        int 0x21
        call crlf
        ret
.fail:  mov ax, 0x4C01
        int 0x21

; Memory blocks: one of 100h paragraphs right behind the program's block,
; a request too large (the largest free block), the first freed again, the
; largest after that, and the program's own block grown past the end.
memory:
        mov si, s_mem2
        call puts
        mov es, [psp]
        mov ah, 0x48
        mov bx, 0x100
        int 0x21
        call carry
        mov [block], ax
        sub ax, [es:2]
        call hex16
        call space
        mov ah, 0x48
        mov bx, 0xFFFF
        int 0x21
        call carry
        call hex16
        call space
        mov ax, bx
        add ax, [es:2]
        call hex16
        call space
        push es
        mov es, [block]
        mov ah, 0x49
        int 0x21
        pop es
        call carry
        mov ah, 0x48
        mov bx, 0xFFFF
        int 0x21
        call carry
        call hex16
        call space
        mov ax, bx
        add ax, [es:2]
        call hex16
        call space
        mov ah, 0x4A
        mov bx, 0xFFFF
        int 0x21
        call carry
        call hex16
        call space
        mov ax, bx
        call hex16
        call crlf
        ret

; Writes Z in yellow on blue at the top left, then reads and prints keys
; until the script runs out.
keys:
        pusha
        mov ah, 0x02
        xor bh, bh
        xor dx, dx
        int 0x10
        mov ax, 0x095A
        mov bx, 0x001E
        mov cx, 1
        int 0x10
        mov si, s_keys
        call puts
.next:  mov ah, 0x08
        int 0x21
        call hex8
        call space
        jmp .next

; EBX: the bit to flip; prints 1 when it changed, else 0.
toggles:
        pushfd
        pop eax
        mov ecx, eax
        xor eax, ebx
        push eax
        popfd
        pushfd
        pop eax
        push ecx
        popfd
        xor eax, ecx
        and eax, ebx
        setnz al
        add al, '0'
        jmp putc

; A new file in the parent directory, the root's \ETC\PASSWD read, the
; parent's KEEP.TXT deleted: for each the carry and, when set, the error.
outside:
        pusha
        mov si, s_out
        call puts
        mov ah, 0x3C
        xor cx, cx
        mov dx, n_up
        int 0x21
        call result
        mov ax, 0x3D00
        mov dx, n_root
        int 0x21
        call result
        mov ah, 0x41
        mov dx, n_keep
        int 0x21
        call result
        call crlf
        popa
        ret

; After a call: C and the error, or NC (closing the handle of a create or
; open, which AX holds then).
result:
        call carry
        jc .err
        cmp ax, 5
        jb .ok
        mov bx, ax
        mov ah, 0x3E
        int 0x21
.ok:    ret
.err:   call hex16
        jmp space

; BIG.TXT written in 32 KB blocks until a write is cut short: the number of
; whole blocks, then the bytes the last write took.
fill:
        pusha
        mov si, s_fill
        call puts
        mov ah, 0x3C
        xor cx, cx
        mov dx, n_big
        int 0x21
        mov bx, ax
        xor bp, bp
.more:  mov ah, 0x40
        mov cx, 0x8000
        xor dx, dx
        int 0x21
        jc .end
        cmp ax, cx
        jb .end
        inc bp
        jmp .more
.end:   push ax
        mov ah, 0x3E
        int 0x21
        mov ax, bp
        call hex16
        call space
        pop ax
        call hex16
        call crlf
        popa
        ret

; prints C when the carry flag is set, NC otherwise, then a blank; keeps AX
; FLAGS bits 12-15 as PUSHF shows them after POPF of 0000h and of F000h.
flags16:
        pusha
        pushf
        mov si, s_pushf
        call puts
        xor ax, ax
        push ax
        popf
        pushf
        pop ax
        shr ax, 12
        call nibble
        call space
        mov ax, 0xF000
        push ax
        popf
        pushf
        pop ax
        shr ax, 12
        call nibble
        call crlf
        popf
        popa
        ret

; Own INT 23h and INT 24h handlers: a key read that meets Ctrl-C (the
; handler writes "*" and returns with IRET, so the read comes again), then
; a write that meets a critical error (the handler keeps AH and DI and
; answers Fail); then the old vectors back.
breaks:
        pusha
        push es
        mov ax, 0x3523
        int 0x21
        mov [old23], bx
        mov [old23 + 2], es
        mov ax, 0x3524
        int 0x21
        mov [old24], bx
        mov [old24 + 2], es
        push ds
        push cs
        pop ds
        mov dx, on23
        mov ax, 0x2523
        int 0x21
        mov dx, on24
        mov ax, 0x2524
        int 0x21
        pop ds
        mov si, s_brk
        call puts
        mov ah, 0x08
        int 0x21
        call hex8
        call space
        mov ah, 0x3C
        xor cx, cx
        mov dx, n_crit
        int 0x21
        mov [handle], ax
        mov bx, ax
        mov ah, 0x40
        mov cx, 3
        mov dx, s_abc
        int 0x21
        call carry
        call hex16
        call space
        mov al, [crit_ah]
        call hex8
        call space
        mov ax, [crit_di]
        call hex16
        mov ah, 0x3E
        mov bx, [handle]
        int 0x21
        push ds
        lds dx, [old23]
        mov ax, 0x2523
        int 0x21
        pop ds
        push ds
        lds dx, [old24]
        mov ax, 0x2524
        int 0x21
        pop ds
        call crlf
        pop es
        popa
        ret

stdin_reads:
        pusha
        mov si, s_stdin
        call puts
        mov ax, 0x4400
        xor bx, bx
        int 0x21
        mov ax, dx
        call hex16
        mov cx, 3
.read:  call space
        push cx
        mov ah, 0x3F
        xor bx, bx
        mov cx, 1
        mov dx, ch_in
        int 0x21
        pop cx
        call carry
        call hex16
        or ax, ax
        jz .end
        call space
        mov al, [ch_in]
        call hex8
        loop .read
.end:   call crlf
        popa
        ret

on23:   push ax
        mov al, '*'
        call putc
        pop ax
        iret

on24:   mov [crit_ah], ah
        mov [crit_di], di
        mov al, 3
        iret

carry:
        pushf
        push si
        mov si, s_nc
        jnc .p
        mov si, s_c
.p:     call puts
        pop si
        popf
        ret

space:  push ax
        mov al, ' '
        call putc
        pop ax
        ret

crlf:   push ax
        mov al, 13
        call putc
        mov al, 10
        call putc
        pop ax
        ret

hex16:  push ax
        mov al, ah
        call hex8
        pop ax
hex8:   push ax
        shr al, 4
        call nibble
        pop ax
        push ax
        and al, 0x0F
        call nibble
        pop ax
        ret
nibble: add al, '0'
        cmp al, '9'
        jbe putc
        add al, 7
putc:   pusha
        mov [ch_buf], al
        mov ah, 0x40
        mov bx, 1
        mov cx, 1
        mov dx, ch_buf
        int 0x21
        popa
        ret

puts:   push ax
.l:     lodsb
        or al, al
        jz .e
        call putc
        jmp .l
.e:     pop ax
        ret

        align 16
img_size equ $ - $$

section dat follows=img vstart=0 align=16
s_tail  db 'TAIL ', 0
s_psp   db 'PSP ', 0
s_data  db 'DATA', 0
s_reloc db 'SEGMENTS', 0
s_noreloc db 'SEGMENTS MOVED', 0
s_ver   db 'VER ', 0
s_mem   db 'MEM ', 0
s_cpuid db 'CPUID ', 0
s_flags db 'FLAGS ', 0
s_port  db 'PORT ', 0
s_xms   db 'XMS ', 0
s_pnp   db 'PNP ', 0
s_file  db 'FILE ', 0
s_keys  db 'KEYS ', 0
s_find  db 'FIND ', 0
s_mem2  db 'BLOCKS ', 0
s_date  db 'DATE ', 0
s_pushf db 'PUSHF ', 0
s_brk   db 'BREAK ', 0
s_stdin db 'STDIN ', 0
ch_in   db 0
n_crit  db 'E.TXT', 0
old23   dd 0
old24   dd 0
crit_ah db 0
crit_di dw 0
s_ren   db 'RENAME DELETE ', 0
n_v     db 'V.TXT', 0
s_out   db 'OUTSIDE ', 0
s_fill  db 'WRITTEN ', 0
n_up    db '..\OUT.TXT', 0
n_root  db '\ETC\PASSWD', 0
n_keep  db '..\KEEP.TXT', 0
n_big   db 'BIG.TXT', 0
n_w     db 'W.TXT', 0
block   dw 0
n_sub   db 'sub', 0
dta     times 43 db 0
s_c     db 'C ', 0
s_nc    db 'NC ', 0
s_abc   db 'abc', 13, 10
n_file  db 'T.TXT', 0
n_file_lower db 't.txt', 0
n_missing db 'MISSING.TXT', 0
n_nodir db 'NODIR\X.TXT', 0
vendor  times 13 db 0
psp     dw 0
xms     dd 0
handle  dw 0
ncount  db 0xEE
nsize   dw 0xEEEE
ch_buf  db 0
buf     times 16 db 0
        align 16
dat_size equ $ - $$
