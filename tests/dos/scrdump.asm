; SCRDUMP.COM PROGRAM.EXE: runs the program and, when it first waits for a
; key (INT 21h AH=08h, or AH=3Fh on handle 0, as keys redirected from a file
; are read), writes the text screen (B800:0000, 25 rows of
; 80 characters and attributes) to SCREEN.BIN in the current directory.
; A test tool: it shows what the program has drawn at that moment.
        org     100h
        mov     sp, stack_top
        mov     bx, (stack_top - $$ + 100h + 15) / 16   ; keep only this program's memory
        mov     ah, 4Ah
        int     21h
        ; the program name: the command tail without leading blanks
        mov     si, 81h
skip:   lodsb
        cmp     al, ' '
        je      skip
        lea     di, [si - 1]
find_end:
        lodsb
        cmp     al, ' '
        ja      find_end
        mov     byte [si - 1], 0
        mov     [name_at], di
        mov     ax, 3521h
        int     21h
        mov     [old21], bx
        mov     [old21 + 2], es
        mov     dx, hook
        mov     ax, 2521h
        int     21h
        mov     [params + 4], cs            ; command tail segment
        mov     [params + 8], cs            ; first FCB
        mov     [params + 12], cs           ; second FCB
        push    cs
        pop     es
        mov     dx, [name_at]
        mov     bx, params
        mov     ax, 4B00h
        int     21h
        push    cs
        pop     ds
        lds     dx, [cs:old21]
        mov     ax, 2521h
        int     21h
        mov     ax, 4C00h
        int     21h

hook:   cmp     ah, 08h
        je      key_wait
        cmp     ah, 3Fh
        jne     chain
        or      bx, bx
        jnz     chain
key_wait:
        cmp     byte [cs:dumped], 0
        jne     chain
        mov     byte [cs:dumped], 1
        push    ax
        push    bx
        push    cx
        push    dx
        push    ds
        push    cs
        pop     ds
        mov     dx, screen_name
        xor     cx, cx
        mov     ah, 3Ch
        pushf
        call    far [cs:old21]
        jc      done
        mov     bx, ax
        mov     ax, 0B800h
        mov     ds, ax
        xor     dx, dx
        mov     cx, 4000
        mov     ah, 40h
        pushf
        call    far [cs:old21]
        mov     ah, 3Eh
        pushf
        call    far [cs:old21]
done:   pop     ds
        pop     dx
        pop     cx
        pop     bx
        pop     ax
chain:  jmp     far [cs:old21]

old21:  dd      0
dumped: db      0
name_at: dw     0
screen_name: db "SCREEN.BIN", 0
empty_tail: db  0, 13
fcb:    times 16 db 0
params: dw      0                           ; environment: the parent's
        dw      empty_tail, 0
        dw      fcb, 0
        dw      fcb, 0
        times 256 db 0
stack_top:
