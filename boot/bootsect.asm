; The boot sector of ORVSCAN.IMG. Only bytes 3Eh-1FDh of this sector are
; written over the image's own boot sector, so the BIOS parameter block that
; mformat wrote stays as it is. It finds ORVBOOT.SYS in the root directory,
; follows its cluster chain in the first FAT and loads it to 0070h:0000h,
; then jumps there with DL = the boot drive.
        cpu     8086
        bits    16
        org     7C00h

LOAD_SEG        equ 0070h
LOAD_LIMIT      equ 07C0h - 20h   ; the layer may not reach this sector (segment)
ROOT_BUF        equ 8000h         ; root directory, then the FAT behind it
FAT_BUF         equ 0A000h

bpb_bytes_per_sector    equ 7C0Bh
bpb_sectors_per_cluster equ 7C0Dh
bpb_reserved            equ 7C0Eh
bpb_fats                equ 7C10h
bpb_root_entries        equ 7C11h
bpb_sectors_per_fat     equ 7C16h
bpb_sectors_per_track   equ 7C18h
bpb_heads               equ 7C1Ah
bpb_drive               equ 7C24h

        jmp     short start
        nop
        times   3Eh - ($ - $$) db 0

start:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 7C00h
        sti
        cld
        mov     [bpb_drive], dl

        ; The FAT follows the reserved sectors, the root directory the FATs.
        mov     ax, [bpb_reserved]
        mov     [fat_lba], ax
        mov     al, [bpb_fats]
        cbw
        mul     word [bpb_sectors_per_fat]
        add     ax, [bpb_reserved]
        mov     [root_lba], ax
        mov     cx, [bpb_root_entries]
        add     cx, 15
        mov     bx, cx
        mov     cl, 4
        shr     bx, cl
        add     ax, bx
        mov     [data_lba], ax

        mov     ax, [root_lba]
        mov     cx, bx
        mov     bx, ROOT_BUF
        call    read
        xor     ax, ax                  ; read moved ES on
        mov     es, ax
        mov     ax, [fat_lba]
        mov     cx, [bpb_sectors_per_fat]
        cmp     cx, 12                  ; FAT12 needs at most 12 sectors
        ja      fail
        mov     bx, FAT_BUF
        call    read
        xor     ax, ax
        mov     es, ax

        ; Find the entry: 11 bytes of name and extension, not a directory or label.
        mov     di, ROOT_BUF
        mov     dx, [bpb_root_entries]
.find:  cmp     byte [di], 0
        je      fail
        mov     si, name
        mov     cx, 11
        push    di
        repe cmpsb
        pop     di
        jne     .next
        test    byte [di + 0Bh], 18h
        jz      .found
.next:  add     di, 32
        dec     dx
        jnz     .find
        jmp     fail

.found: mov     ax, [di + 1Ah]          ; first cluster
        mov     bx, LOAD_SEG
        mov     es, bx
.chain: cmp     ax, 2
        jb      fail
        cmp     ax, 0FF8h
        jae     .done
        cmp     ax, 0FF0h
        jae     fail
        mov     bx, es
        cmp     bx, LOAD_LIMIT
        jae     fail
        push    ax
        sub     ax, 2
        mov     cl, [bpb_sectors_per_cluster]
        xor     ch, ch
        mul     cx
        add     ax, [data_lba]
        xor     bx, bx
        call    read                    ; CX sectors to ES:0; ES moves past them
        pop     ax
        ; The next cluster: 12 bits at 1.5 bytes per entry.
        mov     si, ax
        shr     si, 1
        add     si, ax
        mov     si, [FAT_BUF + si]
        test    al, 1
        jz      .even
        mov     cl, 4
        shr     si, cl
.even:  and     si, 0FFFh
        mov     ax, si
        jmp     .chain

.done:  mov     dl, [bpb_drive]
        jmp     LOAD_SEG:0000h

; Reads CX sectors from AX (a logical sector) to ES:BX; ES moves past them.
read:
.sector:
        push    ax
        push    cx
        mov     di, 4                   ; tries, with a reset between them
.try:   push    ax
        xor     dx, dx
        div     word [bpb_sectors_per_track]
        mov     cl, dl
        inc     cl                      ; sector 1..n
        xor     dx, dx
        div     word [bpb_heads]
        mov     dh, dl                  ; head
        mov     ch, al                  ; cylinder, bits 8-9 into CL's top
        ror     ah, 1
        ror     ah, 1
        or      cl, ah
        mov     dl, [bpb_drive]
        mov     ax, 0201h
        int     13h
        pop     ax
        jnc     .ok
        push    ax
        xor     ah, ah
        int     13h
        pop     ax
        dec     di
        jnz     .try
        jmp     fail
.ok:    mov     ax, es
        add     ax, 20h
        mov     es, ax
        pop     cx
        pop     ax
        inc     ax
        loop    .sector
        ret

fail:
        mov     si, message
.putc:  lodsb
        test    al, al
        jz      .wait
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        jmp     .putc
.wait:  xor     ah, ah
        int     16h
        int     19h

name:   db      "ORVBOOT SYS"
message:
        db      "ORVBOOT: Startdatei ORVBOOT.SYS fehlt oder ist nicht lesbar. Taste dr", 81h, "cken.", 13, 10, 0

fat_lba:  dw 0
root_lba: dw 0
data_lba: dw 0

        times   1FEh - ($ - $$) db 0
        dw      0AA55h
