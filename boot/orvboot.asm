; ORVBOOT.SYS: the resident layer that the boot sector loads to 0070h:0000h.
; It serves the INT 21h calls ORVSCAN.EXE makes (files on the FAT12 boot
; drive through INT 13h, console, clock, memory blocks, exit), reads
; A:\ORVBOOT.CFG and runs the program as DOS would: MZ header, PSP with the
; command tail, the memory the header asks for.
; 8086 code throughout, so that a machine without a 386 gets as far as the
; program's own processor message. Conditional jumps are short on the 8086:
; hence the many small routines.
        cpu     8086
        bits    16
        org     0

LAYER_SEG       equ 0070h
VERSION_MAJOR   equ 3
VERSION_MINOR   equ 30
NFILES          equ 15              ; handles 5..19; 0-4 are the devices
FILE_SIZE       equ 32
MAX_SPT         equ 36              ; the 2.88 MB format's track
MAX_FAT_SECTORS equ 12              ; FAT12: at most 4085 clusters
CFG_MAX         equ 2048
ENV_PARAS       equ 4

; One open file.
F_USED          equ 0
F_MODE          equ 1               ; 0 read, 1 write, 2 both
F_WRITTEN       equ 2
F_DIR_LBA       equ 4
F_DIR_OFF       equ 6
F_FIRST         equ 8
F_SIZE          equ 10              ; dword
F_POS           equ 14              ; dword
F_CUR_CL        equ 18
F_CUR_IDX       equ 20              ; FFFFh: not known
F_TIME          equ 22
F_DATE          equ 24

; DOS error codes.
E_FUNCTION      equ 01h
E_NOT_FOUND     equ 02h
E_PATH          equ 03h
E_TOO_MANY      equ 04h
E_DENIED        equ 05h
E_HANDLE        equ 06h
E_ARENA         equ 07h
E_MEMORY        equ 08h
E_BLOCK         equ 09h
E_ACCESS        equ 0Ch
E_DEVICE        equ 11h
E_NO_MORE       equ 12h
E_PROTECTED     equ 13h
E_NOT_READY     equ 15h
E_GENERAL       equ 1Fh
E_EXISTS        equ 50h

        jmp     near init
layer_end:      dw bss_end          ; the build checks it: all below 64 KB, so no DMA crossing

; ---------------------------------------------------------------- data
bpb:            times 3Eh db 0      ; the boot sector's first bytes
drive:          db 0
use_lba:        db 0
serial_on:      db 0
halt_at_end:    db 0
pending_scan:   db 0
int21_busy:     db 0
spc:            dw 0
spt:            dw 0
heads:          dw 0
nfats:          dw 0
spf:            dw 0
fat_lba:        dw 0
root_lba:       dw 0
root_entries:   dw 0
data_lba:       dw 0
total_sectors:  dw 0
max_cluster:    dw 0
com_port:       dw 0
cache_first:    dw 0
cache_count:    dw 0
dta_off:        dw 80h
dta_seg:        dw 0
psp_seg:        dw 0
first_mcb:      dw 0
mem_top:        dw 0
main_sp:        dw 0
user_ss:        dw 0
user_sp:        dw 0
errorlevel:     db 0
last_error:     db 0                ; disk error of the last failing call (DOS code)
r_ax:           dw 0
r_bx:           dw 0
r_cx:           dw 0
r_dx:           dw 0
r_si:           dw 0
r_di:           dw 0
r_bp:           dw 0
r_ds:           dw 0
r_es:           dw 0
r_cf:           dw 0
xfer_off:       dw 0
xfer_seg:       dw 0
xfer_done:      dw 0
xfer_left:      dw 0
exe_name:       db "ORVSCAN EXE"
cfg_name:       db "ORVBOOT CFG"
month_days:     dw 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334
dap:            db 16, 0
dap_count:      dw 1
dap_off:        dw 0
dap_seg:        dw 0
dap_lba:        dw 0, 0, 0, 0

msg_end:        db "ORVBOOT: Ende, Errorlevel ", 0
msg_crlf:       db 13, 10, 0
msg_no_exe:     db "ORVBOOT: ORVSCAN.EXE nicht gefunden. Neustart mit einer Taste.", 13, 10, 0
msg_read:       db "ORVBOOT: Lesefehler oder besch", 84h, "digte FAT auf Laufwerk A:. Neustart mit einer Taste.", 13, 10, 0
msg_bad_exe:    db "ORVBOOT: ORVSCAN.EXE ist kein lauff", 84h, "higes Programm. Neustart mit einer Taste.", 13, 10, 0
msg_memory:     db "ORVBOOT: Zu wenig Speicher f", 81h, "r ORVSCAN.EXE. Neustart mit einer Taste.", 13, 10, 0
msg_cfg_line:   db "ORVBOOT: Zeile in ORVBOOT.CFG nicht verstanden: ", 0
msg_geometry:   db "ORVBOOT: Diskettenformat nicht unterst", 81h, "tzt. Neustart mit einer Taste.", 13, 10, 0
env_text:       db 0, 0, 1, 0, "A:\ORVSCAN.EXE", 0
env_text_end:

; ---------------------------------------------------------------- start
init:
        cli
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, main_stack_top
        sti
        cld
        mov     [drive], dl
        push    ds
        xor     si, si
        mov     ds, si
        mov     si, 7C00h
        mov     di, bpb
        mov     cx, 3Eh
        rep movsb
        pop     ds
        mov     di, bss_start           ; the zeroed data, past the image
        mov     cx, bss_end - bss_start
        xor     al, al
        rep stosb
        call    geometry
        jnc     .geo_ok
        mov     si, msg_geometry
        jmp     fatal
.geo_ok:
        call    fat_load
        jnc     .fat_ok
        mov     si, msg_read
        jmp     fatal
.fat_ok:
        call    hook_vectors
        call    read_cfg
        call    serial_setup
        call    run_all
        ; After the last program: the end line, then a key and a restart, or halt.
        mov     si, msg_end
        call    out_string
        mov     al, [errorlevel]
        call    out_decimal
        mov     si, msg_crlf
        call    out_string
        cmp     byte [halt_at_end], 0
        je      wait_restart
halt:   cli
        hlt
        jmp     halt

; SI: a German line; shown (and sent to COM1 with SERIAL), then a key restarts.
fatal:
        call    out_string
wait_restart:
        xor     ah, ah
        int     16h
restart:
        mov     ax, 40h
        mov     es, ax
        mov     word [es:72h], 1234h    ; a warm start
        mov     al, 0FEh                ; the keyboard controller's reset line
        out     64h, al
        jmp     0FFFFh:0000h

; Reads the geometry from the parameter block. CF: a format the layer does not take.
geometry:
        cmp     word [bpb + 0Bh], 512
        jne     .bad
        mov     al, [bpb + 0Dh]
        xor     ah, ah
        mov     [spc], ax
        test    ax, ax
        jz      .bad
        mov     ax, [bpb + 18h]
        mov     [spt], ax
        test    ax, ax
        jz      .bad
        cmp     ax, MAX_SPT
        ja      .bad
        mov     ax, [bpb + 1Ah]
        mov     [heads], ax
        test    ax, ax
        jz      .bad
        mov     al, [bpb + 10h]
        xor     ah, ah
        mov     [nfats], ax
        test    ax, ax
        jz      .bad
        mov     ax, [bpb + 16h]
        mov     [spf], ax
        test    ax, ax
        jz      .bad
        cmp     ax, MAX_FAT_SECTORS
        ja      .bad
        mov     ax, [bpb + 0Eh]
        mov     [fat_lba], ax
        mov     ax, [nfats]
        mul     word [spf]
        add     ax, [fat_lba]
        mov     [root_lba], ax
        mov     bx, [bpb + 11h]
        mov     [root_entries], bx
        add     bx, 15
        mov     cl, 4
        shr     bx, cl
        add     ax, bx
        mov     [data_lba], ax
        mov     bx, [bpb + 13h]
        mov     [total_sectors], bx
        sub     bx, ax
        jbe     .bad
        mov     ax, bx
        xor     dx, dx
        div     word [spc]
        inc     ax                      ; clusters 2 .. count + 1
        mov     [max_cluster], ax
        cmp     ax, 0FF6h
        ja      .bad
        cmp     byte [drive], 80h       ; a stick the BIOS shows as a hard disk: LBA where offered
        jb      .ok
        mov     ah, 41h
        mov     bx, 55AAh
        mov     dl, [drive]
        int     13h
        jc      .ok
        cmp     bx, 0AA55h
        jne     .ok
        test    cl, 1
        jz      .ok
        mov     byte [use_lba], 1
.ok:    clc
        ret
.bad:   stc
        ret

hook_vectors:
        push    es
        xor     ax, ax
        mov     es, ax
        cli
        mov     word [es:21h * 4], int21
        mov     [es:21h * 4 + 2], cs
        mov     word [es:20h * 4], int20
        mov     [es:20h * 4 + 2], cs
        mov     word [es:23h * 4], int_iret     ; Ctrl-Break: ignored
        mov     [es:23h * 4 + 2], cs
        mov     word [es:24h * 4], int24
        mov     [es:24h * 4 + 2], cs
        mov     word [es:2Fh * 4], int_iret     ; multiplex: nothing answers, so no XMS driver
        mov     [es:2Fh * 4 + 2], cs
        sti
        pop     es
        ret

int24:  mov     al, 3                   ; fail
int_iret:
        iret

; ---------------------------------------------------------------- ORVBOOT.CFG
; cfg_buf holds the file; cfg_len its length (0: no file).
read_cfg:
        mov     si, cfg_name
        call    find_name_root
        jc      .none
        mov     si, bx
        mov     bx, files               ; slot 0 serves the layer while no program runs
        mov     [cur_slot], bx
        call    fill_handle
        mov     byte [bx + F_MODE], 0
        mov     word [xfer_off], cfg_buf
        mov     [xfer_seg], ds
        mov     cx, CFG_MAX
        call    file_read
        jc      .none_close
        mov     [cfg_len], ax
.none_close:
        mov     byte [files + F_USED], 0
.none:  ; SERIAL and HALT count wherever they stand.
        mov     word [cfg_pos], 0
.line:  call    cfg_next_line
        jc      .done
        mov     si, word_serial
        call    line_is
        jnc     .serial
        mov     si, word_halt
        call    line_is
        jnc     .halt
        jmp     .line
.serial:
        mov     byte [serial_on], 1
        jmp     .line
.halt:  mov     byte [halt_at_end], 1
        jmp     .line
.done:  ret

word_serial:    db "SERIAL", 0
word_halt:      db "HALT", 0
word_orvscan:   db "ORVSCAN", 0
word_orvscan_exe: db "ORVSCAN.EXE", 0

; The next line of the file: line_start/line_len (blanks trimmed, empty
; lines skipped). CF at the end.
cfg_next_line:
.again: mov     si, [cfg_pos]
        cmp     si, [cfg_len]
        jae     .end
        mov     di, si
.scan:  cmp     di, [cfg_len]
        jae     .eol
        mov     al, [cfg_buf + di]
        cmp     al, 13
        je      .eol
        cmp     al, 10
        je      .eol
        cmp     al, 1Ah
        je      .eof
        inc     di
        jmp     .scan
.eof:   mov     ax, di
        mov     [cfg_len], ax
.eol:   lea     ax, [di + 1]
        mov     [cfg_pos], ax
        ; trim
.lead:  cmp     si, di
        jae     .again
        mov     al, [cfg_buf + si]
        cmp     al, ' '
        je      .skip_lead
        cmp     al, 9
        jne     .trail
.skip_lead:
        inc     si
        jmp     .lead
.trail: mov     al, [cfg_buf + di - 1]
        cmp     al, ' '
        je      .cut
        cmp     al, 9
        jne     .got
.cut:   dec     di
        jmp     .trail
.got:   mov     [line_start], si
        sub     di, si
        mov     [line_len], di
        clc
        ret
.end:   stc
        ret

; Whether the whole line is the word at SI (letter case aside). CF: no.
line_is:
        call    prefix_is
        jc      .no
        cmp     cx, [line_len]
        jne     .no
        clc
        ret
.no:    stc
        ret

; Whether the line starts with the word at SI; CX = its length. CF: no.
prefix_is:
        mov     di, [line_start]
        xor     cx, cx
.next:  mov     al, [si]
        test    al, al
        jz      .yes
        cmp     cx, [line_len]
        jae     .no
        mov     ah, [cfg_buf + di]
        call    upcase_ah
        cmp     al, ah
        jne     .no
        inc     si
        inc     di
        inc     cx
        jmp     .next
.yes:   clc
        ret
.no:    stc
        ret

upcase_ah:
        cmp     ah, 'a'
        jb      .r
        cmp     ah, 'z'
        ja      .r
        sub     ah, 20h
.r:     ret

; Runs the program for every ORVSCAN line, or the menu without a file or
; without such lines.
run_all:
        mov     byte [ran_any], 0
        mov     word [cfg_pos], 0
.line:  call    cfg_next_line
        jc      .done
        mov     si, word_serial
        call    line_is
        jnc     .line
        mov     si, word_halt
        call    line_is
        jnc     .line
        mov     si, word_orvscan_exe
        call    program_line
        jnc     .run
        mov     si, word_orvscan
        call    program_line
        jnc     .run
        mov     si, msg_cfg_line
        call    out_string
        mov     si, [line_start]
        add     si, cfg_buf
        mov     cx, [line_len]
.show:  lodsb
        call    out_char
        loop    .show
        mov     si, msg_crlf
        call    out_string
        jmp     .line
.run:   ; The tail: what follows the name, at most 126 characters.
        mov     si, [line_start]
        add     si, cx
        add     si, cfg_buf
        mov     ax, [line_len]
        sub     ax, cx
        cmp     ax, 126
        jbe     .fits
        mov     ax, 126
.fits:  mov     cx, ax
        mov     byte [ran_any], 1
        push    word [cfg_pos]
        call    run_program
        pop     word [cfg_pos]
        jmp     .line
.done:  cmp     byte [ran_any], 0
        jne     .ret
        xor     cx, cx
        call    run_program
.ret:   ret

; Whether the line names the program (the word at SI, then the end or a
; blank or a switch). CF: no; else CX = the name's length.
program_line:
        call    prefix_is
        jc      .no
        cmp     cx, [line_len]
        je      .yes
        mov     di, [line_start]
        add     di, cx
        mov     al, [cfg_buf + di]
        cmp     al, ' '
        je      .yes
        cmp     al, 9
        je      .yes
        cmp     al, '/'
        je      .yes
.no:    stc
        ret
.yes:   clc
        ret

; ---------------------------------------------------------------- the program
; Loads ORVSCAN.EXE and runs it with the tail CX bytes at SI. Back here when
; it ends (INT 21h 4Ch); errorlevel holds its code.
run_program:
        mov     [tail_len], cx
        mov     di, tail_buf
        push    es
        push    ds
        pop     es
        rep movsb
        pop     es
        call    close_all
        mov     si, exe_name
        call    find_name_root
        jnc     .found
        mov     si, msg_no_exe
        cmp     al, E_NOT_FOUND
        je      .fail
        mov     si, msg_read
.fail:  jmp     fatal
.found: mov     si, bx
        mov     bx, files
        mov     [cur_slot], bx
        call    fill_handle
        mov     byte [bx + F_MODE], 0
        mov     word [xfer_off], exe_header
        mov     [xfer_seg], ds
        mov     cx, 28
        call    file_read
        jc      .read_error
        cmp     ax, 28
        jne     .bad
        cmp     word [exe_header], 5A4Dh
        je      .mz
        cmp     word [exe_header], 4D5Ah
        jne     .bad
.mz:    ; The file's bytes: pages * 512, less the last page's gap.
        mov     ax, [exe_header + 4]
        test    ax, ax
        jz      .bad
        mov     cx, [exe_header + 2]
        jcxz    .whole
        dec     ax
.whole: mov     dx, 512
        mul     dx
        add     ax, cx
        adc     dx, 0
        cmp     dx, [files + F_SIZE + 2]
        ja      .bad
        jb      .in_file
        cmp     ax, [files + F_SIZE]
        ja      .bad
.in_file:
        mov     [load_bytes], ax
        mov     [load_bytes + 2], dx
        ; less the header
        mov     ax, [exe_header + 8]
        mov     [load_hdr], ax
        mov     cx, 16
        mul     cx
        sub     [load_bytes], ax
        sbb     [load_bytes + 2], dx
        jb      .bad
.size_ok:
        call    .layout
        jnc     .room
        mov     si, msg_memory
        jmp     fatal
.bad:   mov     si, msg_bad_exe
        jmp     fatal
.read_error:
        mov     si, msg_read
        jmp     fatal
.room:  ; The module, in pieces of 32 KB.
        mov     ax, [load_hdr]
        mov     cx, 16
        mul     cx
        mov     [files + F_POS], ax
        mov     [files + F_POS + 2], dx
        mov     word [files + F_CUR_IDX], 0FFFFh
        mov     ax, [load_seg]
        mov     [xfer_seg], ax
.piece: mov     cx, 8000h
        mov     ax, [load_bytes]
        mov     dx, [load_bytes + 2]
        test    dx, dx
        jnz     .full
        cmp     ax, cx
        jae     .full
        mov     cx, ax
.full:  jcxz    .loaded
        sub     [load_bytes], cx
        sbb     word [load_bytes + 2], 0
        mov     word [xfer_off], 0
        push    cx
        mov     bx, files
        call    file_read
        pop     cx
        jc      .read_error
        cmp     ax, cx
        jne     .read_error
        add     word [xfer_seg], 800h
        jmp     .piece
.loaded:
        call    .relocate
        jc      .read_error
        mov     byte [files + F_USED], 0
        call    build_psp
        ; Off it goes: DS = ES = the PSP, SS:SP and CS:IP from the header.
        mov     [main_sp], sp
        mov     ax, [psp_seg]
        mov     [dta_seg], ax
        mov     word [dta_off], 80h
        mov     byte [pending_scan], 0
        mov     bx, [load_seg]
        mov     cx, [exe_header + 0Eh]
        add     cx, bx
        mov     dx, [exe_header + 16h]
        add     dx, bx
        cli
        mov     ss, cx
        mov     sp, [exe_header + 10h]
        sti
        push    dx
        push    word [exe_header + 14h]
        mov     ds, ax
        mov     es, ax
        xor     ax, ax
        xor     bx, bx
        xor     cx, cx
        xor     dx, dx
        xor     si, si
        xor     di, di
        xor     bp, bp
        retf

; Places environment, PSP and the program's block; CF: it does not fit.
.layout:
        mov     ax, bss_end + 15
        mov     cl, 4
        shr     ax, cl
        add     ax, LAYER_SEG
        mov     [first_mcb], ax         ; the environment's control block
        add     ax, ENV_PARAS + 2
        mov     [psp_seg], ax
        add     ax, 10h
        mov     [load_seg], ax
        int     12h
        mov     cl, 6
        shl     ax, cl
        mov     [mem_top], ax
        ; image paragraphs = 10h + (load bytes + 15) / 16
        mov     ax, [load_bytes]
        mov     dx, [load_bytes + 2]
        add     ax, 15
        adc     dx, 0
        mov     cx, 16
        cmp     dx, cx
        jae     .no_room
        div     cx
        add     ax, 10h
        mov     [image_paras], ax
        mov     bx, [mem_top]
        sub     bx, [psp_seg]
        jb      .no_room
        sub     bx, ax                  ; paragraphs past the image
        jb      .no_room
        mov     cx, [exe_header + 0Ah]  ; minimum
        cmp     bx, cx
        jb      .no_room
        mov     cx, [exe_header + 0Ch]  ; maximum, as far as there is room
        cmp     cx, bx
        jbe     .take
        mov     cx, bx
.take:  add     ax, cx
        mov     [block_paras], ax
        clc
        ret
.no_room:
        stc
        ret

.relocate:
        mov     cx, [exe_header + 6]
        jcxz    .reloc_done
        mov     ax, [exe_header + 18h]
        mov     [files + F_POS], ax
        mov     word [files + F_POS + 2], 0
        mov     word [files + F_CUR_IDX], 0FFFFh
.reloc: push    cx
        mov     word [xfer_off], reloc_entry
        mov     [xfer_seg], ds
        mov     cx, 4
        mov     bx, files
        call    file_read
        pop     cx
        jc      .reloc_fail
        cmp     ax, 4
        jne     .reloc_fail
        push    es
        mov     ax, [reloc_entry + 2]
        add     ax, [load_seg]
        mov     es, ax
        mov     bx, [reloc_entry]
        mov     ax, [load_seg]
        add     [es:bx], ax
        pop     es
        loop    .reloc
.reloc_done:
        clc
        ret
.reloc_fail:
        stc
        ret

; The memory chain, the environment and the PSP.
build_psp:
        push    es
        mov     ax, [first_mcb]
        mov     es, ax
        mov     byte [es:0], 'M'
        mov     bx, [psp_seg]
        mov     [es:1], bx
        mov     word [es:3], ENV_PARAS
        call    .clear_name
        inc     ax
        mov     es, ax                  ; the environment
        mov     si, env_text
        xor     di, di
        mov     cx, env_text_end - env_text
        rep movsb
        mov     ax, bx
        dec     ax
        mov     es, ax                  ; the program's block
        mov     cx, [block_paras]
        mov     dx, [mem_top]
        sub     dx, bx
        sub     dx, cx                  ; what is left behind it
        cmp     dx, 2
        jae     .rest
        add     cx, dx
        mov     byte [es:0], 'Z'
        mov     [es:3], cx
        mov     [es:1], bx
        call    .clear_name
        jmp     .psp
.rest:  mov     byte [es:0], 'M'
        mov     [es:1], bx
        mov     [es:3], cx
        call    .clear_name
        mov     ax, bx
        add     ax, cx
        mov     es, ax
        mov     byte [es:0], 'Z'
        mov     word [es:1], 0
        dec     dx
        mov     [es:3], dx
        call    .clear_name
.psp:   mov     ax, [psp_seg]
        mov     es, ax
        xor     di, di
        mov     cx, 128
        xor     ax, ax
        rep stosw
        mov     word [es:0], 20CDh      ; INT 20h
        mov     ax, [psp_seg]
        add     ax, [block_paras]
        mov     [es:2], ax              ; the first paragraph past the block
        push    ds
        xor     si, si
        mov     ds, si
        mov     si, 22h * 4
        mov     di, 0Ah
        mov     cx, 6
        rep movsw                       ; vectors 22h-24h
        pop     ds
        mov     ax, [psp_seg]
        mov     [es:16h], ax
        mov     di, 18h
        mov     ax, 0101h
        stosw
        mov     ax, 0001h
        stosw
        mov     al, 02h
        stosb
        mov     al, 0FFh
        mov     cx, 15
        rep stosb
        mov     ax, [first_mcb]
        inc     ax
        mov     [es:2Ch], ax
        mov     word [es:32h], 20
        mov     word [es:34h], 18h
        mov     ax, [psp_seg]
        mov     [es:36h], ax
        mov     word [es:50h], 21CDh    ; INT 21h, RETF
        mov     byte [es:52h], 0CBh
        mov     di, 5Dh
        mov     al, ' '
        mov     cx, 11
        rep stosb
        mov     di, 6Dh
        mov     cx, 11
        rep stosb
        mov     cx, [tail_len]
        mov     [es:80h], cl
        mov     si, tail_buf
        mov     di, 81h
        rep movsb
        mov     byte [es:di], 0Dh
        pop     es
        ret
.clear_name:
        push    di
        push    ax
        push    cx
        mov     di, 8
        xor     ax, ax
        mov     cx, 4
        rep stosw
        pop     cx
        pop     ax
        pop     di
        ret

; ---------------------------------------------------------------- INT 21h
int20:
        mov     ax, 4C00h
int21:
        mov     [cs:r_ax], ax
        mov     [cs:r_bx], bx
        mov     [cs:r_cx], cx
        mov     [cs:r_dx], dx
        mov     [cs:r_si], si
        mov     [cs:r_di], di
        mov     [cs:r_bp], bp
        mov     [cs:r_ds], ds
        mov     [cs:r_es], es
        mov     [cs:user_ss], ss
        mov     [cs:user_sp], sp
        mov     ax, cs
        cli
        mov     ss, ax
        mov     sp, int_stack_top
        sti
        mov     ds, ax
        mov     es, ax
        cld
        mov     word [r_cf], 0
        mov     bl, [r_ax + 1]
        cmp     bl, (dispatch_end - dispatch) / 2
        jae     .unknown
        xor     bh, bh
        shl     bx, 1
        call    [dispatch + bx]
        jmp     .back
.unknown:
        call    fn_unknown
.back:  cli
        mov     ss, [user_ss]
        mov     sp, [user_sp]
        mov     bp, sp
        mov     ax, [r_cf]
        and     word [ss:bp + 4], 0FFFEh
        or      [ss:bp + 4], ax
        mov     ax, [r_ax]
        mov     bx, [r_bx]
        mov     cx, [r_cx]
        mov     dx, [r_dx]
        mov     si, [r_si]
        mov     di, [r_di]
        mov     bp, [r_bp]
        mov     es, [r_es]
        mov     ds, [cs:r_ds]
        iret

dispatch:
        dw      fn_exit0                ; 00h
        dw      fn_unknown, fn_putc, fn_unknown, fn_unknown, fn_unknown, fn_unknown, fn_unknown ; 01h-07h
        dw      fn_getkey               ; 08h
        dw      fn_puts                 ; 09h
        dw      fn_unknown              ; 0Ah
        dw      fn_key_status           ; 0Bh
        dw      fn_unknown, fn_ok       ; 0Ch, 0Dh (disk reset: nothing is held back)
        dw      fn_select_disk          ; 0Eh
        times 19h - 0Fh dw fn_unknown   ; 0Fh-18h
        dw      fn_current_disk         ; 19h
        dw      fn_set_dta              ; 1Ah
        times 25h - 1Bh dw fn_unknown   ; 1Bh-24h
        dw      fn_set_vector           ; 25h
        times 2Ah - 26h dw fn_unknown   ; 26h-29h
        dw      fn_date                 ; 2Ah
        dw      fn_unknown              ; 2Bh
        dw      fn_time                 ; 2Ch
        dw      fn_unknown, fn_unknown  ; 2Dh, 2Eh
        dw      fn_get_dta              ; 2Fh
        dw      fn_version              ; 30h
        times 35h - 31h dw fn_unknown   ; 31h-34h
        dw      fn_get_vector           ; 35h
        times 3Ch - 36h dw fn_unknown   ; 36h-3Bh
        dw      fn_create               ; 3Ch
        dw      fn_open                 ; 3Dh
        dw      fn_close                ; 3Eh
        dw      fn_read                 ; 3Fh
        dw      fn_write                ; 40h
        dw      fn_delete               ; 41h
        dw      fn_seek                 ; 42h
        dw      fn_attributes           ; 43h
        dw      fn_ioctl                ; 44h
        times 48h - 45h dw fn_unknown   ; 45h-47h
        dw      fn_alloc                ; 48h
        dw      fn_free                 ; 49h
        dw      fn_resize               ; 4Ah
        dw      fn_unknown              ; 4Bh
        dw      fn_exit                 ; 4Ch
        dw      fn_unknown              ; 4Dh
        dw      fn_find_first           ; 4Eh
        dw      fn_find_next            ; 4Fh
        dw      fn_unknown              ; 50h
        dw      fn_get_psp              ; 51h
        times 56h - 52h dw fn_unknown   ; 52h-55h
        dw      fn_rename               ; 56h
        dw      fn_file_time            ; 57h
        times 5Bh - 58h dw fn_unknown   ; 58h-5Ah
        dw      fn_create_new           ; 5Bh
        times 62h - 5Ch dw fn_unknown   ; 5Ch-61h
        dw      fn_get_psp              ; 62h
dispatch_end:
%if dispatch_end - dispatch != 63h * 2
%error the dispatch table is out of step
%endif

fn_unknown:
        mov     al, E_FUNCTION
fail_al:
        xor     ah, ah
        mov     [r_ax], ax
        mov     word [r_cf], 1
fn_ok:  ret

fn_exit0:
        mov     byte [r_ax], 0
fn_exit:
        mov     al, [r_ax]
        mov     [errorlevel], al
        call    close_all
        cli
        mov     ax, cs
        mov     ss, ax
        mov     sp, [main_sp]
        sti
        ret                             ; from run_program

fn_putc:
        mov     al, [r_dx]
        jmp     out_char

fn_puts:
        push    es
        mov     es, [r_ds]
        mov     si, [r_dx]
.next:  mov     al, [es:si]
        cmp     al, '$'
        je      .done
        call    out_char
        inc     si
        jmp     .next
.done:  pop     es
        mov     byte [r_ax], '$'
        ret

; A key without echo; an extended key gives 0, then its scan code.
fn_getkey:
        mov     al, [pending_scan]
        test    al, al
        jz      .read
        mov     byte [pending_scan], 0
        jmp     .got
.read:  xor     ah, ah
        int     16h
        test    al, al
        jnz     .got
        mov     [pending_scan], ah
.got:   mov     [r_ax], al
        ret

fn_key_status:
        mov     byte [r_ax], 0FFh
        cmp     byte [pending_scan], 0
        jne     .r
        mov     ah, 1
        int     16h
        jnz     .r
        mov     byte [r_ax], 0
.r:     ret

fn_select_disk:
        mov     byte [r_ax], 1          ; one drive
        ret

fn_current_disk:
        mov     byte [r_ax], 0          ; A:
        ret

fn_set_dta:
        mov     ax, [r_dx]
        mov     [dta_off], ax
        mov     ax, [r_ds]
        mov     [dta_seg], ax
        ret

fn_get_dta:
        mov     ax, [dta_off]
        mov     [r_bx], ax
        mov     ax, [dta_seg]
        mov     [r_es], ax
        ret

fn_set_vector:
        push    es
        xor     bx, bx
        mov     es, bx
        mov     bl, [r_ax]
        shl     bx, 1
        shl     bx, 1
        mov     ax, [r_dx]
        mov     cx, [r_ds]
        cli
        mov     [es:bx], ax
        mov     [es:bx + 2], cx
        sti
        pop     es
        ret

fn_get_vector:
        push    es
        xor     bx, bx
        mov     es, bx
        mov     bl, [r_ax]
        shl     bx, 1
        shl     bx, 1
        mov     ax, [es:bx]
        mov     [r_bx], ax
        mov     ax, [es:bx + 2]
        mov     [r_es], ax
        pop     es
        ret

fn_version:
        mov     word [r_ax], VERSION_MINOR * 256 + VERSION_MAJOR
        mov     word [r_bx], 0
        mov     word [r_cx], 0
        ret

fn_get_psp:
        mov     ax, [psp_seg]
        mov     [r_bx], ax
        ret

; ---------------------------------------------------------------- clock
; The real-time clock's date: AX year, DH month, DL day. 1.1.1980 when it does not answer.
rtc_date:
        mov     ah, 04h
        int     1Ah
        jc      .none
        mov     al, ch
        call    bcd
        mov     bl, 100
        mul     bl
        mov     bx, ax
        mov     al, cl
        call    bcd
        xor     ah, ah
        add     ax, bx
        cmp     ax, 1980
        jb      .none
        push    ax
        mov     al, dh
        call    bcd
        mov     dh, al
        mov     al, dl
        call    bcd
        mov     dl, al
        pop     ax
        cmp     dh, 1
        jb      .none
        cmp     dh, 12
        ja      .none
        ret
.none:  mov     ax, 1980
        mov     dx, 0101h
        ret

; The clock's time: CH hour, CL minute, DH second. Midnight when it does not answer.
rtc_time:
        mov     ah, 02h
        int     1Ah
        jc      .none
        mov     al, ch
        call    bcd
        mov     ch, al
        mov     al, cl
        call    bcd
        mov     cl, al
        mov     al, dh
        call    bcd
        mov     dh, al
        ret
.none:  xor     cx, cx
        xor     dx, dx
        ret

bcd:    push    cx
        mov     ah, al
        mov     cl, 4
        shr     ah, cl
        and     al, 0Fh
        aad
        pop     cx
        ret

fn_date:
        call    rtc_date
        mov     [r_cx], ax
        mov     [r_dx], dx
        ; The day of the week: 1.1.1980 was a Tuesday.
        sub     ax, 1980
        mov     si, ax
        mov     bx, 365
        push    dx
        mul     bx
        pop     dx
        mov     bx, si
        add     bx, 3
        shr     bx, 1
        shr     bx, 1
        add     ax, bx
        mov     bl, dh
        dec     bl
        xor     bh, bh
        shl     bx, 1
        add     ax, [month_days + bx]
        test    si, 3
        jnz     .common
        cmp     dh, 2
        jbe     .common
        inc     ax
.common:
        xor     dh, dh
        add     ax, dx
        inc     ax                      ; day - 1 + 2
        xor     dx, dx
        mov     bx, 7
        div     bx
        mov     [r_ax], dl
        ret

fn_time:
        call    rtc_time
        mov     [r_cx], cx
        mov     dl, 0
        mov     [r_dx], dx
        ret

; The stamp for a written file: CX time, DX date, as DOS keeps them.
stamp_now:
        call    rtc_date
        sub     ax, 1980
        mov     cl, 9
        shl     ax, cl
        mov     bl, dh
        xor     bh, bh
        mov     cl, 5
        shl     bx, cl
        or      ax, bx
        xor     dh, dh
        or      ax, dx
        push    ax
        call    rtc_time
        mov     al, ch
        xor     ah, ah
        mov     ch, 11
        xchg    cl, ch
        shl     ax, cl                  ; hours
        mov     bl, ch
        xor     bh, bh
        mov     cl, 5
        shl     bx, cl                  ; minutes
        or      ax, bx
        mov     bl, dh
        shr     bl, 1
        xor     bh, bh
        or      ax, bx
        mov     cx, ax
        pop     dx
        ret

; ---------------------------------------------------------------- console and COM1
serial_setup:
        cmp     byte [serial_on], 0
        je      .r
        push    es
        mov     ax, 40h
        mov     es, ax
        mov     dx, [es:0]              ; COM1 as the BIOS found it
        pop     es
        test    dx, dx
        jz      .none
        mov     [com_port], dx
        add     dx, 3
        mov     al, 80h
        out     dx, al                  ; divisor latch
        sub     dx, 3
        mov     al, 1                   ; 115200 baud
        out     dx, al
        inc     dx
        xor     al, al
        out     dx, al
        add     dx, 2
        mov     al, 03h                 ; 8N1
        out     dx, al
        dec     dx
        mov     al, 07h                 ; FIFOs on and cleared
        out     dx, al
        add     dx, 2
        mov     al, 03h                 ; DTR, RTS
        out     dx, al
        mov     dx, [com_port]
        inc     dx
        xor     al, al                  ; no interrupts
        out     dx, al
.r:     ret
.none:  mov     byte [serial_on], 0
        ret

; AL to the screen (and COM1 with SERIAL). Keeps every register.
out_char:
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        push    bp
        cmp     byte [serial_on], 0
        je      .screen
        call    serial_char
.screen:
        cmp     al, 9
        je      .tab
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        jmp     .done
.tab:   mov     ah, 03h
        xor     bh, bh
        int     10h
        mov     cl, dl
        and     cl, 7
        mov     ch, 8
        sub     ch, cl
.space: mov     ax, 0E20h
        mov     bx, 0007h
        int     10h
        dec     ch
        jnz     .space
.done:  pop     bp
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

; AL to COM1, waiting a while for the transmitter; keeps AX.
serial_char:
        mov     dx, [com_port]
        test    dx, dx
        jz      .r
        push    ax
        add     dx, 5
        mov     cx, 0FFFFh
.wait:  in      al, dx
        test    al, 20h
        jnz     .ready
        loop    .wait
.ready: pop     ax
        mov     dx, [com_port]
        out     dx, al
.r:     ret

out_string:
.next:  lodsb
        test    al, al
        jz      .r
        call    out_char
        jmp     .next
.r:     ret

out_decimal:
        xor     ah, ah
        mov     bl, 10
        xor     cx, cx
.div:   div     bl
        push    ax
        inc     cx
        xor     ah, ah
        test    al, al
        jnz     .div
.put:   pop     ax
        mov     al, ah
        add     al, '0'
        call    out_char
        loop    .put
        ret

; ---------------------------------------------------------------- disk
; One INT 13h transfer: AH 02h read / 03h write, AL sectors, from sector BX
; (logical) to or from ES:DI. Tries three times with a reset between.
; CF with AL = the DOS error code.
disk_io:
        mov     [io_op], ax
        mov     [io_lba], bx
        mov     word [io_tries], 3
.try:   cmp     byte [use_lba], 0
        jne     .lba
        mov     ax, [io_lba]
        xor     dx, dx
        div     word [spt]
        mov     cl, dl
        inc     cl
        xor     dx, dx
        div     word [heads]
        mov     dh, dl
        mov     ch, al
        ror     ah, 1
        ror     ah, 1
        or      cl, ah
        mov     dl, [drive]
        mov     ax, [io_op]
        mov     bx, di
        int     13h
        jnc     .ok
        jmp     .error
.lba:   mov     al, [io_op]
        xor     ah, ah
        mov     [dap_count], ax
        mov     [dap_off], di
        mov     [dap_seg], es
        mov     ax, [io_lba]
        mov     [dap_lba], ax
        mov     ah, [io_op + 1]
        add     ah, 40h                 ; 42h read, 43h write
        xor     al, al
        mov     dl, [drive]
        mov     si, dap
        int     13h
        jnc     .ok
.error: mov     [io_status], ah
        xor     ah, ah
        mov     dl, [drive]
        int     13h
        dec     word [io_tries]
        jnz     .try
        mov     al, E_GENERAL
        cmp     byte [io_status], 03h   ; write-protected
        jne     .fail
        mov     al, E_PROTECTED
.fail:  mov     [last_error], al
        stc
        ret
.ok:    clc
        ret

; The sector AX in the cache: BX = its offset. A whole track is read at once
; (one sector alone when the track does not read). CF, AL = error.
get_sector:
        mov     bx, ax
        sub     bx, [cache_first]
        cmp     bx, [cache_count]
        jae     .load
        mov     cl, 9
        shl     bx, cl
        add     bx, cache
        clc
        ret
.load:  push    ax
        mov     word [cache_count], 0
        xor     dx, dx
        div     word [spt]
        pop     ax
        push    ax
        sub     ax, dx                  ; the track's first sector
        mov     bx, ax
        add     ax, [spt]
        cmp     ax, [total_sectors]
        ja      .single
        mov     di, cache
        mov     al, [spt]
        mov     ah, 02h
        push    bx
        call    disk_io
        pop     bx
        jc      .single
        mov     [cache_first], bx
        mov     ax, [spt]
        mov     [cache_count], ax
        pop     ax
        jmp     get_sector
.single:
        pop     bx
        push    bx
        mov     di, cache
        mov     ax, 0201h
        call    disk_io
        pop     bx
        jc      .r
        mov     [cache_first], bx
        mov     word [cache_count], 1
        mov     ax, bx
        jmp     get_sector
.r:     ret

; Writes the cached sector AX (at BX in the cache) to the disk. On a failure
; the cache is dropped (it holds what the disk does not). CF, AL = error.
put_sector:
        mov     di, bx
        mov     bx, ax
        mov     ax, 0301h
        call    disk_io
        jnc     .r
        mov     word [cache_count], 0
.r:     ret

; The FAT into memory; CF on a read error.
fat_load:
        mov     word [fat_dirty], 0
        mov     cx, [spf]
        mov     bx, [fat_lba]
        mov     di, fat_buf
.next:  push    cx
        push    bx
        push    di
        mov     ax, 0201h
        call    disk_io
        pop     di
        pop     bx
        pop     cx
        jc      .r
        inc     bx
        add     di, 512
        loop    .next
        clc
.r:     ret

; The changed FAT sectors to every copy. CF, AL = error; the FAT is then read again.
fat_flush:
        xor     si, si                  ; FAT sector
.sector:
        cmp     si, [spf]
        jae     .done
        mov     ax, 1
        mov     cx, si
        shl     ax, cl
        test    [fat_dirty], ax
        jz      .next
        xor     bp, bp                  ; copy
.copy:  cmp     bp, [nfats]
        jae     .next
        mov     ax, bp
        mul     word [spf]
        add     ax, [fat_lba]
        add     ax, si
        mov     bx, ax
        mov     di, si
        mov     cl, 9
        shl     di, cl
        add     di, fat_buf
        push    si
        push    bp
        push    bx
        mov     ax, 0301h
        call    disk_io
        pop     bx
        pop     bp
        pop     si
        jc      .fail
        call    cache_forget            ; BX: the sector written
        inc     bp
        jmp     .copy
.next:  inc     si
        jmp     .sector
.done:  mov     word [fat_dirty], 0
        clc
        ret
.fail:  push    ax
        call    fat_load
        pop     ax
        stc
        ret

; Drops the cache when it holds sector BX.
cache_forget:
        mov     ax, bx
        sub     ax, [cache_first]
        cmp     ax, [cache_count]
        jae     .r
        mov     word [cache_count], 0
.r:     ret

; After a failed change on the disk: FAT and cache as the disk has them.
meta_failed:
        push    ax
        mov     word [cache_count], 0
        call    fat_load
        pop     ax
        stc
        ret

; The FAT entry of cluster AX in AX.
fat_get:
        push    bx
        push    cx
        mov     bx, ax
        shr     bx, 1
        add     bx, ax
        mov     cx, [fat_buf + bx]
        test    al, 1
        jz      .even
        mov     ax, cx
        mov     cl, 4
        shr     ax, cl
        jmp     .r
.even:  mov     ax, cx
        and     ax, 0FFFh
.r:     pop     cx
        pop     bx
        ret

; Cluster AX gets the entry DX.
fat_set:
        push    ax
        push    bx
        push    cx
        push    dx
        mov     bx, ax
        shr     bx, 1
        add     bx, ax
        and     dx, 0FFFh
        test    al, 1
        jz      .even
        mov     cl, 4
        shl     dx, cl
        and     word [fat_buf + bx], 000Fh
        jmp     .put
.even:  and     word [fat_buf + bx], 0F000h
.put:   or      [fat_buf + bx], dx
        ; The FAT sectors of both bytes are changed.
        mov     ax, bx
        call    .mark
        lea     ax, [bx + 1]
        call    .mark
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret
.mark:  mov     cl, 9
        shr     ax, cl
        mov     cl, al
        mov     ax, 1
        shl     ax, cl
        or      [fat_dirty], ax
        ret

; Whether AX is a cluster of the data area. CF: no.
cluster_valid:
        cmp     ax, 2
        jb      .no
        cmp     ax, [max_cluster]
        ja      .no
        clc
        ret
.no:    stc
        ret

; A free cluster, marked as a chain's end, in AX. CF: the disk is full.
fat_alloc:
        mov     ax, 2
.next:  cmp     ax, [max_cluster]
        ja      .full
        push    ax
        call    fat_get
        test    ax, ax
        pop     ax
        jz      .found
        inc     ax
        jmp     .next
.found: mov     dx, 0FFFh
        call    fat_set
        clc
        ret
.full:  stc
        ret

; Frees the chain from cluster AX.
fat_free_chain:
.next:  call    cluster_valid
        jc      .r
        push    ax
        call    fat_get
        mov     dx, ax
        pop     ax
        push    dx
        xor     dx, dx
        call    fat_set
        pop     ax
        jmp     .next
.r:     ret

; ---------------------------------------------------------------- names and the root directory
; The user's name at ES:DX (far) as an 11-byte name in fcb_name. CF with AL =
; the DOS error: another drive (not ready), a folder in the path (path not
; found: only the root directory is served), an empty or bad name.
; AH = 1 when it has wildcards.
parse_name:
        push    ds
        mov     si, dx
        mov     ax, es
        mov     ds, ax
        push    cs
        pop     es
        mov     di, path_buf
        mov     cx, 127
.copy:  lodsb
        stosb
        test    al, al
        jz      .copied
        loop    .copy
        mov     byte [es:di], 0
.copied:
        pop     ds
        push    ds
        pop     es
        mov     si, path_buf
        mov     di, fcb_name
        mov     cx, 11
        mov     al, ' '
        rep stosb
        mov     byte [wild], 0
        cmp     byte [si + 1], ':'
        jne     .no_drive
        mov     al, [si]
        and     al, 0DFh
        cmp     al, 'A'
        je      .drive_a
        mov     al, E_NOT_READY
        jmp     .fail
.drive_a:
        add     si, 2
.no_drive:
        mov     al, [si]
        cmp     al, '\'
        je      .root
        cmp     al, '/'
        jne     .name
.root:  inc     si
.name:  mov     di, fcb_name
        mov     bx, 8
        call    .part
        jc      .bad
        cmp     al, '.'
        jne     .end
        inc     si
        mov     di, fcb_name + 8
        mov     bx, 3
        call    .part
        jc      .bad
.end:   test    al, al
        jnz     .bad
        cmp     byte [fcb_name], ' '
        je      .bad
        mov     ah, [wild]
        clc
        ret
.bad:   mov     al, E_PATH
.fail:  stc
        ret
; One part of the name, at most BX characters (more are cut as DOS does).
; Ends at '.', the end, or fails (CF) at a folder separator or a bad character.
.part:  mov     dx, di
        add     dx, bx
.char:  lodsb
        test    al, al
        jz      .part_end
        cmp     al, '.'
        je      .part_end
        cmp     al, '\'
        je      .part_bad
        cmp     al, '/'
        je      .part_bad
        cmp     al, '*'
        je      .star
        cmp     al, '?'
        jne     .plain
        mov     byte [wild], 1
.plain: cmp     al, ' '
        jbe     .part_bad
        push    di
        mov     di, bad_chars
        mov     cx, bad_chars_end - bad_chars
        repne scasb
        pop     di
        je      .part_bad
        cmp     al, 'a'
        jb      .store
        cmp     al, 'z'
        ja      .store
        sub     al, 20h
.store: cmp     di, dx
        jae     .char
        stosb
        jmp     .char
.star:  mov     byte [wild], 1
        mov     al, '?'
.fill:  cmp     di, dx
        jae     .char
        stosb
        jmp     .fill
.part_end:
        dec     si
        clc
        ret
.part_bad:
        stc
        ret

bad_chars:      db '"+,;=[]|<>:'
bad_chars_end:

; Finds the 11-byte name at SI in the root directory (no labels).
; CF with AL = error; else the entry at BX in the cache, dir_lba/dir_off set.
find_name_root:
        mov     di, fcb_name
        cmp     si, di
        je      .have
        push    es
        push    ds
        pop     es
        mov     cx, 11
        rep movsb
        pop     es
.have:  mov     byte [search_attr], 16h
        mov     word [search_index], 0
        ; fall through
; The next entry from search_index on that matches fcb_name (with '?')
; and search_attr. CF with AL = E_NOT_FOUND or a disk error.
dir_search:
.next:  call    dir_next_entry
        jc      .r
        mov     al, [bx]
        test    al, al
        jz      .none
        cmp     al, 0E5h
        je      .next
        ; Labels only when asked for them alone; hidden, system and folders when asked.
        mov     al, [bx + 0Bh]
        mov     ah, [search_attr]
        cmp     ah, 08h
        jne     .files
        test    al, 08h
        jz      .next
        jmp     .compare
.files: test    al, 08h
        jnz     .next
        and     al, 16h
        not     ah
        test    al, ah
        jnz     .next
.compare:
        mov     si, fcb_name
        mov     di, bx
        mov     cx, 11
.cmp:   lodsb
        cmp     al, '?'
        je      .same
        cmp     al, [di]
        jne     .next
.same:  inc     di
        loop    .cmp
        clc
.r:     ret
.none:  mov     al, E_NOT_FOUND
        stc
        ret

; A free root entry (BX in the cache, dir_lba/dir_off). CF, AL = error.
dir_free_entry:
        mov     word [search_index], 0
.next:  call    dir_next_entry
        jc      .end
        mov     al, [bx]
        test    al, al
        jz      .found
        cmp     al, 0E5h
        jne     .next
.found: clc
        ret
.end:   cmp     al, E_NOT_FOUND         ; past the last entry: the root is full
        jne     .r
        mov     al, E_DENIED
.r:     stc
        ret

; Root entry search_index into the cache, and search_index on to the next:
; BX at the entry, dir_lba/dir_off its place. CF with AL = E_NOT_FOUND past
; the last entry, or the disk error.
dir_next_entry:
        mov     ax, [search_index]
        cmp     ax, [root_entries]
        jae     .end
        inc     word [search_index]
        mov     dx, ax
        mov     cl, 4
        shr     ax, cl
        add     ax, [root_lba]
        mov     [dir_lba], ax
        and     dx, 15
        mov     cl, 5
        shl     dx, cl
        mov     [dir_off], dx
        push    dx
        call    get_sector
        pop     dx
        jc      .r
        add     bx, dx
        clc
.r:     ret
.end:   mov     al, E_NOT_FOUND
        stc
        ret

; The directory entry dir_lba/dir_off back to the disk (its sector is in the cache).
dir_write:
        mov     ax, [dir_lba]
        call    get_sector
        jc      .r
        mov     ax, [dir_lba]
        call    put_sector
.r:     ret

; ---------------------------------------------------------------- handles
; The handle in r_bx as a file: BX = its slot. CF: not an open file.
file_of:
        mov     bx, [r_bx]
        cmp     bx, 5
        jb      .no
        cmp     bx, 5 + NFILES
        jae     .no
        sub     bx, 5
        mov     cl, 5
        shl     bx, cl
        add     bx, files
        cmp     byte [bx + F_USED], 0
        je      .no
        clc
        ret
.no:    stc
        ret

; A free slot: BX, AX = its handle number. CF: none free.
free_slot:
        mov     bx, files
        mov     ax, 5
.next:  cmp     byte [bx + F_USED], 0
        je      .found
        add     bx, FILE_SIZE
        inc     ax
        cmp     ax, 5 + NFILES
        jb      .next
        stc
        ret
.found: clc
        ret

; The slot BX opened on the entry at SI in the cache (dir_lba/dir_off).
fill_handle:
        push    di
        push    ax
        mov     di, bx
        push    es
        push    ds
        pop     es
        mov     cx, FILE_SIZE
        xor     al, al
        rep stosb
        pop     es
        pop     ax
        pop     di
        mov     byte [bx + F_USED], 1
        mov     ax, [dir_lba]
        mov     [bx + F_DIR_LBA], ax
        mov     ax, [dir_off]
        mov     [bx + F_DIR_OFF], ax
        mov     ax, [si + 1Ah]
        mov     [bx + F_FIRST], ax
        mov     ax, [si + 1Ch]
        mov     [bx + F_SIZE], ax
        mov     ax, [si + 1Eh]
        mov     [bx + F_SIZE + 2], ax
        mov     ax, [si + 16h]
        mov     [bx + F_TIME], ax
        mov     ax, [si + 18h]
        mov     [bx + F_DATE], ax
        mov     word [bx + F_CUR_IDX], 0FFFFh
        ret

; The cluster of the file in slot BX that holds the position's sector:
; AX = the logical sector, CX = the offset in it. With alloc_ok, missing
; clusters are added. CF with AL = error (E_GENERAL: the chain ends early
; or is damaged; full: AL = 0).
file_sector:
        mov     ax, [bx + F_POS]
        mov     dx, [bx + F_POS + 2]
        mov     cx, ax
        and     cx, 511
        push    cx
        ; the file's sector index: the position / 512 (FAT12 volumes stay below 32 MB)
        mov     cl, 9
        shr     ax, cl
        mov     cl, 7
        shl     dx, cl
        or      ax, dx
        xor     dx, dx
        div     word [spc]
        push    dx                      ; sector in the cluster
        mov     [want_idx], ax
        ; From the last cluster used when it lies before, else from the first.
        mov     ax, [bx + F_CUR_CL]
        mov     dx, [bx + F_CUR_IDX]
        cmp     dx, 0FFFFh
        je      .from_first
        cmp     dx, [want_idx]
        jbe     .walk
.from_first:
        xor     dx, dx
        mov     ax, [bx + F_FIRST]
        test    ax, ax
        jnz     .walk
        cmp     byte [alloc_ok], 0
        je      .broken
        call    fat_alloc
        jc      .full
        mov     [bx + F_FIRST], ax
        xor     dx, dx
.walk:  call    cluster_valid
        jc      .broken
        cmp     dx, [want_idx]
        je      .there
        push    ax
        call    fat_get
        mov     cx, ax
        pop     ax
        cmp     cx, 0FF8h
        jb      .link_ok
        cmp     byte [alloc_ok], 0
        je      .broken
        push    ax
        push    dx
        call    fat_alloc
        mov     cx, ax
        pop     dx
        pop     ax
        jc      .full
        push    dx
        mov     dx, cx
        call    fat_set
        pop     dx
.link_ok:
        mov     ax, cx
        inc     dx
        jmp     .walk
.there: mov     [bx + F_CUR_CL], ax
        mov     [bx + F_CUR_IDX], dx
        sub     ax, 2
        mul     word [spc]
        add     ax, [data_lba]
        pop     dx
        add     ax, dx
        pop     cx
        clc
        ret
.broken:
        mov     al, E_GENERAL
        jmp     .fail
.full:  xor     al, al
.fail:  pop     dx
        pop     cx
        stc
        ret

; Reads CX bytes from the file in slot BX to xfer_seg:xfer_off. AX = bytes
; read; CF with AL = error.
file_read:
        mov     [xfer_left], cx
        mov     word [xfer_done], 0
        mov     byte [alloc_ok], 0
        ; no further than the end
        mov     ax, [bx + F_SIZE]
        mov     dx, [bx + F_SIZE + 2]
        sub     ax, [bx + F_POS]
        sbb     dx, [bx + F_POS + 2]
        jb      .done
        test    dx, dx
        jnz     .loop
        cmp     ax, [xfer_left]
        jae     .loop
        mov     [xfer_left], ax
.loop:  cmp     word [xfer_left], 0
        je      .done
        call    file_sector
        jc      .r
        push    cx
        call    get_sector
        pop     cx
        jc      .r
        mov     si, bx
        add     si, cx
        mov     ax, 512
        sub     ax, cx
        cmp     ax, [xfer_left]
        jbe     .n
        mov     ax, [xfer_left]
.n:     mov     cx, ax
        push    es
        mov     es, [xfer_seg]
        mov     di, [xfer_off]
        rep movsb
        pop     es
        call    .advance
        jmp     .loop
.done:  mov     ax, [xfer_done]
        clc
.r:     ret
; AX bytes moved: position, buffer and counts on.
.advance:
        mov     bx, [cur_slot]
        add     [bx + F_POS], ax
        adc     word [bx + F_POS + 2], 0
        add     [xfer_off], ax
        add     [xfer_done], ax
        sub     [xfer_left], ax
        ret

; Writes CX bytes from xfer_seg:xfer_off to the file in slot BX. AX = bytes
; written (fewer when the disk is full); CF with AL = error.
file_write:
        mov     [xfer_left], cx
        mov     word [xfer_done], 0
        mov     byte [alloc_ok], 1
        mov     byte [bx + F_WRITTEN], 1
.loop:  cmp     word [xfer_left], 0
        je      .done
        call    file_sector
        jnc     .have
        test    al, al
        jz      .done                   ; full: what fitted
        jmp     .fail
.have:  mov     [io_sector], ax
        push    cx
        call    get_sector
        pop     cx
        jc      .fail
        mov     di, bx
        add     di, cx
        mov     ax, 512
        sub     ax, cx
        cmp     ax, [xfer_left]
        jbe     .n
        mov     ax, [xfer_left]
.n:     mov     cx, ax
        push    ds
        push    bx
        mov     si, [xfer_off]
        mov     ds, [xfer_seg]
        rep movsb
        pop     bx
        pop     ds
        push    ax
        mov     ax, [io_sector]
        call    put_sector
        pop     dx
        jc      .fail
        mov     ax, dx
        call    file_read.advance
        ; the size grows with the position
        mov     ax, [bx + F_POS]
        mov     dx, [bx + F_POS + 2]
        cmp     dx, [bx + F_SIZE + 2]
        jb      .loop
        ja      .grow
        cmp     ax, [bx + F_SIZE]
        jbe     .loop
.grow:  mov     [bx + F_SIZE], ax
        mov     [bx + F_SIZE + 2], dx
        jmp     .loop
.done:  mov     ax, [xfer_done]
        clc
        ret
.fail:  stc
        ret

; Cuts the file in slot BX at its position (a write of no bytes).
file_truncate:
        mov     byte [bx + F_WRITTEN], 1
        mov     ax, [bx + F_POS]
        mov     dx, [bx + F_POS + 2]
        cmp     dx, [bx + F_SIZE + 2]
        ja      .r
        jb      .cut
        cmp     ax, [bx + F_SIZE]
        jae     .r
.cut:   mov     [bx + F_SIZE], ax
        mov     [bx + F_SIZE + 2], dx
        mov     word [bx + F_CUR_IDX], 0FFFFh
        ; clusters kept: (size + cluster bytes - 1) / cluster bytes
        push    ax
        mov     ax, [spc]
        mov     cl, 9
        shl     ax, cl
        mov     cx, ax
        pop     ax
        add     ax, cx
        adc     dx, 0
        sub     ax, 1
        sbb     dx, 0
        div     cx
        mov     cx, ax
        mov     ax, [bx + F_FIRST]
        jcxz    .all
        call    cluster_valid
        jc      .r
.keep:  dec     cx
        jcxz    .last
        call    fat_get
        call    cluster_valid
        jc      .r
        jmp     .keep
.last:  push    ax
        call    fat_get
        mov     si, ax
        pop     ax
        mov     dx, 0FFFh
        call    fat_set
        mov     ax, si
        jmp     fat_free_chain
.all:   mov     word [bx + F_FIRST], 0
        jmp     fat_free_chain
.r:     ret

; Closes slot BX: a written file gets its size, first cluster and stamp in
; the directory, and the FAT goes to the disk. CF, AL = error.
file_close:
        mov     byte [bx + F_USED], 0
        cmp     byte [bx + F_WRITTEN], 0
        je      .r
        push    bx
        call    fat_flush
        pop     bx
        jc      .fail
        push    bx
        call    stamp_now
        pop     bx
        mov     [bx + F_TIME], cx
        mov     [bx + F_DATE], dx
        mov     ax, [bx + F_DIR_LBA]
        mov     [dir_lba], ax
        push    bx
        call    get_sector
        mov     si, bx
        pop     bx
        jc      .fail
        add     si, [bx + F_DIR_OFF]
        or      byte [si + 0Bh], 20h
        mov     ax, [bx + F_TIME]
        mov     [si + 16h], ax
        mov     ax, [bx + F_DATE]
        mov     [si + 18h], ax
        mov     ax, [bx + F_FIRST]
        mov     [si + 1Ah], ax
        mov     ax, [bx + F_SIZE]
        mov     [si + 1Ch], ax
        mov     ax, [bx + F_SIZE + 2]
        mov     [si + 1Eh], ax
        mov     ax, [dir_lba]
        sub     si, [bx + F_DIR_OFF]
        mov     bx, si
        call    put_sector
        jc      .fail
.r:     clc
        ret
.fail:  jmp     meta_failed

close_all:
        mov     bx, files
        mov     cx, NFILES
.next:  cmp     byte [bx + F_USED], 0
        je      .skip
        push    cx
        push    bx
        call    file_close
        pop     bx
        pop     cx
.skip:  add     bx, FILE_SIZE
        loop    .next
        ret

; ---------------------------------------------------------------- file services
; The caller's name at DS:DX parsed; CF with AL = error.
parse_caller_name:
        push    es
        mov     es, [r_ds]
        mov     dx, [r_dx]
        call    parse_name
        pop     es
        ret

fn_open:
        mov     al, [r_ax]
        and     al, 7
        cmp     al, 2
        jbe     .access_ok
        mov     al, E_ACCESS
        jmp     fail_al
.access_ok:
        mov     [open_mode], al
        call    parse_caller_name
        jc      .fail
        test    ah, ah
        jnz     .not_found
        call    free_slot
        jc      .too_many
        mov     [new_handle], ax
        mov     [cur_slot], bx
        mov     si, fcb_name
        call    find_name_root
        jc      .fail
        test    byte [bx + 0Bh], 10h
        jnz     .denied
        cmp     byte [open_mode], 0
        je      .open
        test    byte [bx + 0Bh], 01h
        jnz     .denied
.open:  mov     si, bx
        mov     bx, [cur_slot]
        call    fill_handle
        mov     al, [open_mode]
        mov     [bx + F_MODE], al
        mov     ax, [new_handle]
        mov     [r_ax], ax
        ret
.not_found:
        mov     al, E_NOT_FOUND
        jmp     fail_al
.too_many:
        mov     al, E_TOO_MANY
        jmp     fail_al
.denied:
        mov     al, E_DENIED
.fail:  jmp     fail_al

fn_create_new:
        mov     byte [create_new], 1
        jmp     create
fn_create:
        mov     byte [create_new], 0
create:
        call    parse_caller_name
        jc      .fail
        test    ah, ah
        jnz     .path
        call    free_slot
        jc      .too_many
        mov     [new_handle], ax
        mov     [cur_slot], bx
        mov     si, fcb_name
        call    find_name_root
        jnc     .exists
        cmp     al, E_NOT_FOUND
        jne     .fail
        call    dir_free_entry
        jc      .fail
        ; A new entry: the name, the attribute with the archive bit, no cluster.
        mov     di, bx
        mov     si, fcb_name
        push    es
        push    ds
        pop     es
        mov     cx, 11
        rep movsb
        mov     cx, 21
        xor     al, al
        rep stosb
        pop     es
        jmp     .fill
.exists:
        cmp     byte [create_new], 0
        jne     .file_exists
        test    byte [bx + 0Bh], 19h    ; read-only, label, folder
        jnz     .denied
        ; An existing file is emptied: its clusters are freed.
        mov     ax, [bx + 1Ah]
        push    bx
        call    fat_free_chain
        pop     bx
        mov     word [bx + 1Ah], 0
        mov     word [bx + 1Ch], 0
        mov     word [bx + 1Eh], 0
.fill:  mov     al, [r_cx]
        and     al, 07h
        or      al, 20h
        mov     [bx + 0Bh], al
        push    bx
        call    stamp_now
        pop     bx
        mov     [bx + 16h], cx
        mov     [bx + 18h], dx
        ; The entry first, then the freed clusters (see fn_delete).
        push    bx
        call    dir_write
        pop     si
        jc      .meta
        push    si
        call    fat_flush
        pop     si
        jc      .fail
        mov     bx, [cur_slot]
        call    fill_handle
        mov     byte [bx + F_MODE], 2
        mov     ax, [new_handle]
        mov     [r_ax], ax
        ret
.meta:  call    meta_failed
        jmp     fail_al
.path:  mov     al, E_PATH
        jmp     fail_al
.too_many:
        mov     al, E_TOO_MANY
        jmp     fail_al
.file_exists:
        mov     al, E_EXISTS
        jmp     fail_al
.denied:
        mov     al, E_DENIED
.fail:  jmp     fail_al

fn_close:
        cmp     word [r_bx], 5
        jb      .device
        call    file_of
        jc      .bad
        call    file_close
        jc      .fail
.device:
        ret
.bad:   mov     al, E_HANDLE
.fail:  jmp     fail_al

fn_read:
        mov     ax, [r_bx]
        cmp     ax, 5
        jb      .device
        call    file_of
        jc      .bad
        cmp     byte [bx + F_MODE], 1
        je      .denied
        mov     [cur_slot], bx
        mov     ax, [r_dx]
        mov     [xfer_off], ax
        mov     ax, [r_ds]
        mov     [xfer_seg], ax
        mov     cx, [r_cx]
        call    file_read
        jc      .fail
        mov     [r_ax], ax
        ret
.device:
        mov     word [r_ax], 0          ; no input from the devices
        ret
.bad:   mov     al, E_HANDLE
        jmp     fail_al
.denied:
        mov     al, E_DENIED
.fail:  jmp     fail_al

fn_write:
        mov     ax, [r_bx]
        cmp     ax, 5
        jb      .device
        call    file_of
        jc      .bad
        cmp     byte [bx + F_MODE], 0
        je      .denied
        mov     [cur_slot], bx
        mov     cx, [r_cx]
        jcxz    .truncate
        mov     ax, [r_dx]
        mov     [xfer_off], ax
        mov     ax, [r_ds]
        mov     [xfer_seg], ax
        call    file_write
        jc      .fail
        mov     [r_ax], ax
        ret
.truncate:
        call    file_truncate
        mov     word [r_ax], 0
        ret
.device:
        mov     cx, [r_cx]
        mov     [r_ax], cx
        cmp     ax, 4                   ; PRN: nothing there
        je      .r
        jcxz    .r
        push    es
        mov     es, [r_ds]
        mov     si, [r_dx]
.put:   mov     al, [es:si]
        inc     si
        cmp     word [r_bx], 3
        je      .aux
        call    out_char
        jmp     .more
.aux:   push    cx
        call    serial_char
        pop     cx
.more:  loop    .put
        pop     es
.r:     ret
.bad:   mov     al, E_HANDLE
        jmp     fail_al
.denied:
        mov     al, E_DENIED
.fail:  jmp     fail_al

fn_seek:
        mov     al, [r_ax]
        cmp     al, 2
        ja      .bad_function
        cmp     word [r_bx], 5
        jb      .device
        call    file_of
        jc      .bad
        mov     cx, [r_dx]              ; CX:DX the distance
        mov     dx, [r_cx]
        xor     si, si
        xor     di, di
        cmp     al, 1
        jb      .add
        ja      .end
        mov     si, [bx + F_POS]
        mov     di, [bx + F_POS + 2]
        jmp     .add
.end:   mov     si, [bx + F_SIZE]
        mov     di, [bx + F_SIZE + 2]
.add:   add     si, cx
        adc     di, dx
        mov     [bx + F_POS], si
        mov     [bx + F_POS + 2], di
        mov     [r_ax], si
        mov     [r_dx], di
        ret
.device:
        mov     word [r_ax], 0
        mov     word [r_dx], 0
        ret
.bad_function:
        mov     al, E_FUNCTION
        jmp     fail_al
.bad:   mov     al, E_HANDLE
        jmp     fail_al

fn_ioctl:
        cmp     byte [r_ax], 0
        jne     .unknown
        mov     ax, [r_bx]
        cmp     ax, 5
        jae     .file
        mov     dx, 80D3h               ; the console
        cmp     ax, 3
        jb      .put
        mov     dx, 80C0h               ; AUX
        je      .put
        mov     dx, 80A0h               ; PRN
        jmp     .put
.file:  call    file_of
        jc      .bad
        xor     dx, dx                  ; drive A:
        cmp     byte [bx + F_WRITTEN], 0
        jne     .put
        or      dl, 40h                 ; not written
.put:   mov     [r_dx], dx
        mov     [r_ax], dx
        ret
.unknown:
        jmp     fn_unknown
.bad:   mov     al, E_HANDLE
        jmp     fail_al

fn_file_time:
        cmp     byte [r_ax], 0
        jne     .unknown
        call    file_of
        jc      .bad
        mov     ax, [bx + F_TIME]
        mov     [r_cx], ax
        mov     ax, [bx + F_DATE]
        mov     [r_dx], ax
        ret
.unknown:
        jmp     fn_unknown
.bad:   mov     al, E_HANDLE
        jmp     fail_al

; A name's entry in the root directory for delete, rename and attributes:
; BX = the entry. CF with AL = error (wildcards: not found).
caller_entry:
        call    parse_caller_name
        jc      .r
        test    ah, ah
        jnz     .wild
        mov     si, fcb_name
        jmp     find_name_root
.wild:  mov     al, E_NOT_FOUND
        stc
.r:     ret

fn_delete:
        call    caller_entry
        jc      .fail
        test    byte [bx + 0Bh], 19h
        jnz     .denied
        ; The entry first: a failure then leaves lost clusters, never a
        ; name on clusters that are free.
        mov     byte [bx], 0E5h
        push    word [bx + 1Ah]
        call    dir_write
        pop     ax
        jc      .meta
        call    fat_free_chain
        call    fat_flush
        jc      .fail
        ret
.meta:  call    meta_failed
        jmp     fail_al
.denied:
        mov     al, E_DENIED
.fail:  jmp     fail_al

fn_attributes:
        cmp     byte [r_ax], 0
        jne     .unknown
        call    caller_entry
        jc      .fail
        mov     al, [bx + 0Bh]
        xor     ah, ah
        mov     [r_cx], ax
        mov     [r_ax], ax
        ret
.unknown:
        jmp     fn_unknown
.fail:  jmp     fail_al

fn_rename:
        ; The new name first: it must be free and on this drive.
        push    es
        mov     es, [r_es]
        mov     dx, [r_di]
        call    parse_name
        pop     es
        jnc     .new_ok
        cmp     al, E_NOT_READY
        jne     .fail
        mov     al, E_DEVICE
        jmp     .fail
.new_ok:
        test    ah, ah
        jnz     .path
        mov     si, fcb_name
        mov     di, new_name
        push    es
        push    ds
        pop     es
        mov     cx, 11
        rep movsb
        pop     es
        mov     si, new_name
        call    find_name_root
        jnc     .denied
        cmp     al, E_NOT_FOUND
        jne     .fail
        call    caller_entry
        jc      .fail
        test    byte [bx + 0Bh], 19h
        jnz     .denied
        mov     di, bx
        mov     si, new_name
        push    es
        push    ds
        pop     es
        mov     cx, 11
        rep movsb
        pop     es
        call    dir_write
        jc      .meta
        ret
.meta:  call    meta_failed
        jmp     fail_al
.path:  mov     al, E_PATH
        jmp     fail_al
.denied:
        mov     al, E_DENIED
.fail:  jmp     fail_al

fn_find_first:
        call    parse_caller_name
        jc      .fail
        mov     al, [r_cx]
        mov     [search_attr], al
        mov     word [search_index], 0
        call    find_report
        jc      .fail
        ret
.fail:  cmp     al, E_NO_MORE
        jne     .code
        mov     al, E_NOT_FOUND
.code:  jmp     fail_al

fn_find_next:
        ; The search goes on from what the DTA keeps.
        push    ds
        mov     si, [dta_off]
        mov     ds, [dta_seg]
        push    cs
        pop     es
        mov     di, fcb_name
        inc     si
        mov     cx, 11
        rep movsb
        lodsb
        mov     [es:search_attr], al
        lodsw
        mov     [es:search_index], ax
        pop     ds
        push    ds
        pop     es
        call    find_report
        jc      .fail
        ret
.fail:  jmp     fail_al

; Searches from search_index for fcb_name and search_attr and fills the DTA.
; CF with AL = E_NO_MORE or a disk error.
find_report:
        call    dir_search
        jnc     .found
        cmp     al, E_NOT_FOUND
        jne     .r
        mov     al, E_NO_MORE
        stc
.r:     ret
.found: mov     si, bx
        push    es
        les     di, [dta_off]
        mov     al, 1                   ; drive A:
        stosb
        push    si
        mov     si, fcb_name
        mov     cx, 11
        rep movsb
        mov     al, [search_attr]
        stosb
        mov     ax, [search_index]
        stosw
        mov     cx, 15h - 0Fh
        xor     al, al
        rep stosb
        pop     si
        mov     al, [si + 0Bh]          ; attribute, time, date, size
        stosb
        mov     ax, [si + 16h]
        stosw
        mov     ax, [si + 18h]
        stosw
        mov     ax, [si + 1Ch]
        stosw
        mov     ax, [si + 1Eh]
        stosw
        ; the name as NAME.EXT
        mov     cx, 8
        mov     bx, si
.base:  mov     al, [bx]
        cmp     al, ' '
        je      .ext
        stosb
        inc     bx
        loop    .base
.ext:   cmp     byte [si + 8], ' '
        je      .name_end
        mov     al, '.'
        stosb
        mov     cx, 3
        lea     bx, [si + 8]
.ext_c: mov     al, [bx]
        cmp     al, ' '
        je      .name_end
        stosb
        inc     bx
        loop    .ext_c
.name_end:
        xor     al, al
        stosb
        pop     es
        clc
        ret

; ---------------------------------------------------------------- memory blocks
; The control block at ES: valid? CF: no.
mcb_valid:
        cmp     byte [es:0], 'M'
        je      .ok
        cmp     byte [es:0], 'Z'
        je      .ok
        stc
        ret
.ok:    clc
        ret

; Joins the free blocks behind the free block at ES into it.
mcb_join:
        cmp     word [es:1], 0
        jne     .r
.next:  cmp     byte [es:0], 'Z'
        je      .r
        mov     ax, es
        add     ax, [es:3]
        inc     ax
        push    ds
        mov     ds, ax
        cmp     byte [0], 'M'
        je      .check
        cmp     byte [0], 'Z'
        jne     .stop
.check: cmp     word [1], 0
        jne     .stop
        mov     dl, [0]
        mov     cx, [3]
        pop     ds
        mov     [es:0], dl
        inc     cx
        add     [es:3], cx
        jmp     .next
.stop:  pop     ds
.r:     ret

; Cuts the block at ES to BX paragraphs; the rest becomes a free block.
mcb_split:
        mov     ax, [es:3]
        cmp     ax, bx
        jbe     .r
        sub     ax, bx
        dec     ax
        mov     dl, [es:0]
        mov     [es:3], bx
        mov     byte [es:0], 'M'
        push    es
        mov     cx, es
        add     cx, bx
        inc     cx
        mov     es, cx
        mov     [es:0], dl
        mov     word [es:1], 0
        mov     [es:3], ax
        pop     es
.r:     ret

fn_alloc:
        push    es
        mov     word [largest], 0
        mov     ax, [first_mcb]
.next:  mov     es, ax
        call    mcb_valid
        jc      .trashed
        cmp     word [es:1], 0
        jne     .skip
        call    mcb_join
        mov     ax, [es:3]
        cmp     ax, [r_bx]
        jae     .take
        cmp     ax, [largest]
        jbe     .skip
        mov     [largest], ax
.skip:  cmp     byte [es:0], 'Z'
        je      .none
        mov     ax, es
        add     ax, [es:3]
        inc     ax
        jmp     .next
.take:  mov     bx, [r_bx]
        call    mcb_split
        mov     ax, [psp_seg]
        mov     [es:1], ax
        mov     ax, es
        inc     ax
        mov     [r_ax], ax
        pop     es
        ret
.none:  mov     ax, [largest]
        mov     [r_bx], ax
        pop     es
        mov     al, E_MEMORY
        jmp     fail_al
.trashed:
        pop     es
        mov     al, E_ARENA
        jmp     fail_al

fn_free:
        push    es
        mov     ax, [r_es]
        dec     ax
        mov     es, ax
        call    mcb_valid
        jc      .bad
        mov     word [es:1], 0
        pop     es
        ret
.bad:   pop     es
        mov     al, E_BLOCK
        jmp     fail_al

fn_resize:
        push    es
        mov     ax, [r_es]
        dec     ax
        mov     es, ax
        call    mcb_valid
        jc      .bad
        mov     ax, [es:3]
        mov     [was_size], ax
        ; The free blocks behind it count as room.
        cmp     byte [es:0], 'Z'
        je      .sized
        push    es
        mov     ax, es
        add     ax, [es:3]
        inc     ax
        mov     es, ax
        call    mcb_valid
        jc      .no_next
        cmp     word [es:1], 0
        jne     .no_next
        call    mcb_join
        mov     dl, [es:0]
        mov     cx, [es:3]
        pop     es
        mov     [es:0], dl
        inc     cx
        add     [es:3], cx
        jmp     .sized
.no_next:
        pop     es
.sized: mov     bx, [r_bx]
        cmp     bx, [es:3]
        ja      .too_big
        call    mcb_split
        pop     es
        ret
.too_big:
        mov     ax, [es:3]
        mov     [r_bx], ax
        mov     bx, [was_size]
        call    mcb_split
        pop     es
        mov     al, E_MEMORY
        jmp     fail_al
.bad:   pop     es
        mov     al, E_BLOCK
        jmp     fail_al

; ---------------------------------------------------------------- zeroed data
        align   16
image_end:

absolute image_end
bss_start:
cfg_len:        resw 1
cfg_pos:        resw 1
line_start:     resw 1
line_len:       resw 1
ran_any:        resb 1
wild:           resb 1
alloc_ok:       resb 1
create_new:     resb 1
open_mode:      resb 1
search_attr:    resb 1
                resb 2
search_index:   resw 1
dir_lba:        resw 1
dir_off:        resw 1
new_handle:     resw 1
cur_slot:       resw 1
want_idx:       resw 1
io_op:          resw 1
io_lba:         resw 1
io_tries:       resw 1
io_status:      resb 1
                resb 1
io_sector:      resw 1
fat_dirty:      resw 1
largest:        resw 1
was_size:       resw 1
tail_len:       resw 1
load_seg:       resw 1
load_hdr:       resw 1
load_bytes:     resw 2
image_paras:    resw 1
block_paras:    resw 1
reloc_entry:    resw 2
exe_header:     resb 28
fcb_name:       resb 11
new_name:       resb 11
path_buf:       resb 128
tail_buf:       resb 128
                alignb 16
files:          resb NFILES * FILE_SIZE
cfg_buf:        resb CFG_MAX
main_stack:     resb 2048
main_stack_top:
int_stack:      resb 2048
int_stack_top:
fat_buf:        resb MAX_FAT_SECTORS * 512
cache:          resb MAX_SPT * 512
bss_end:
