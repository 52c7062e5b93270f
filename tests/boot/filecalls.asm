; A small MZ program that the boot test starts in place of ORVSCAN.EXE: it
; calls the boot layer's file services the way a report's replacement does
; (create new, write, close, delete, rename, find first) and prints for each
; call the carry flag and AX (after a success: 0000 in place of a handle or
; a count where those vary) as "name CF AX", one line each.
        cpu     8086
        bits    16
        org     0

header:
        dw      "MZ"
        dw      (image_end - $$) % 512
        dw      (image_end - $$ + 511) / 512
        dw      0                       ; relocations
        dw      2                       ; header paragraphs
        dw      1000h, 1000h            ; 64 KB: code, data and stack in one segment
        dw      0                       ; SS
        dw      0FFF0h                  ; SP
        dw      0
        dw      start - 32              ; IP
        dw      0                       ; CS
        dw      1Ch, 0
        times   32 - ($ - $$) db 0

%define at(x) (x - 32)

start:  mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     dx, at(dta)
        mov     ah, 1Ah
        int     21h

        mov     si, at(t_new)           ; a new file
        mov     dx, at(n_new)
        mov     ah, 5Bh
        xor     cx, cx
        call    call_handle
        mov     [at(handle)], ax
        mov     si, at(t_write)
        mov     bx, [at(handle)]
        mov     dx, at(abc)
        mov     cx, 3
        mov     ah, 40h
        call    call_show
        mov     si, at(t_close)
        mov     bx, [at(handle)]
        mov     ah, 3Eh
        call    call_handle
        mov     si, at(t_exists)        ; the same name again: 50h
        mov     dx, at(n_new)
        xor     cx, cx
        mov     ah, 5Bh
        call    call_handle
        mov     si, at(t_create)        ; the old file
        mov     dx, at(n_old)
        xor     cx, cx
        mov     ah, 3Ch
        call    call_handle
        mov     bx, ax
        mov     dx, at(abc)
        mov     cx, 2
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     si, at(t_ren_taken)     ; renaming onto it: 05h
        mov     dx, at(n_new)
        mov     di, at(n_old)
        mov     ah, 56h
        call    call_show
        mov     si, at(t_delete)
        mov     dx, at(n_old)
        mov     ah, 41h
        call    call_handle
        mov     si, at(t_rename)
        mov     dx, at(n_new)
        mov     di, at(n_old)
        mov     ah, 56h
        call    call_handle
        mov     si, at(t_find)          ; the renamed file: its size
        mov     dx, at(n_old)
        mov     cx, 16h
        mov     ah, 4Eh
        call    call_handle
        mov     si, at(t_size)
        mov     ax, [at(dta) + 1Ah]
        clc
        call    show
        mov     si, at(t_gone)          ; the old name: 02h
        mov     dx, at(n_new)
        mov     cx, 16h
        mov     ah, 4Eh
        call    call_show
        mov     si, at(t_drive)         ; another drive: 15h
        mov     dx, at(n_drive_b)
        mov     ax, 3D00h
        call    call_show
        mov     si, at(t_folder)        ; a folder: 03h
        mov     dx, at(n_folder)
        mov     ax, 3D00h
        call    call_show
        mov     ax, 4C00h
        int     21h

; INT 21h, then the line; a success shows AX as 0000 (a handle, or what
; DOS leaves there).
call_handle:
        int     21h
        jc      show
        push    ax
        xor     ax, ax
        call    show
        pop     ax
        ret
call_show:
        int     21h
; The line: the name at SI, the carry flag, AX in hex.
show:   push    ax
        pushf
        mov     dx, si
        mov     ah, 09h
        int     21h
        popf
        mov     dl, '0'
        adc     dl, 0
        mov     ah, 02h
        int     21h
        mov     dl, ' '
        int     21h
        pop     ax
        push    ax
        mov     cx, 4
.digit: push    cx
        mov     cl, 4
        rol     ax, cl
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 7
.put:   mov     dl, al
        mov     ah, 02h
        int     21h
        pop     ax
        pop     cx
        loop    .digit
        mov     ah, 02h
        mov     dl, 13
        int     21h
        mov     dl, 10
        int     21h
        pop     ax
        ret

t_new:          db "neu anlegen $"
t_write:        db "schreiben $"
t_close:        db "schliessen $"
t_exists:       db "neu, vorhanden $"
t_create:       db "anlegen $"
t_ren_taken:    db "umbenennen auf vorhandene $"
t_delete:       db "loeschen $"
t_rename:       db "umbenennen $"
t_find:         db "suchen $"
t_size:         db "groesse $"
t_gone:         db "alter Name $"
t_drive:        db "Laufwerk B: $"
t_folder:       db "Ordner $"
n_new:          db "neu.txt", 0
n_old:          db "A:\BERICHT.TXT", 0
n_drive_b:      db "B:\X.TXT", 0
n_folder:       db "ORDNER\X.TXT", 0
abc:            db "abc"
handle:         dw 0
dta:            times 128 db 0
image_end:
