# Start-up of ORVSCAN.EXE and the register-set calls. The program is linked
# for the small model: one code segment, one data segment with DS = SS = ES.
# The compiler's code is 32-bit code run in 16-bit segments (clang's code16
# mode), so C++ functions are entered with CALLL (4-byte return address)
# and arguments in 4-byte stack slots.
        .code16
        .section .text.start, "ax"
        .globl _start, rt_8086_code_end
# From _start to rt_8086_code_end every instruction is one the 8086 has
# (scripts/build-dos.sh checks it): a DOS before 3.0 or a processor before
# the 386 gets a message and an errorlevel instead of a hang.
_start:
        movw    %cs, %ax            # the messages lie in the code segment;
        movw    %ax, %ds            # ES = the PSP as DOS left it
        movb    $0x30, %ah          # DOS version: AL = major (DOS 1 answers 0)
        int     $0x21
        movb    %al, %cl
        movw    $msg_old_dos, %dx
        movb    $4, %bl
        cmpb    $3, %cl             # Fail at a critical error needs DOS 3.0
        jb      refuse
        # FLAGS bits 12-15: always set on the 8086 and 80186, always clear
        # on the 286 in real mode, free to change on the 386.
        movw    $msg_old_cpu, %dx
        movb    $3, %bl
        pushf
        pushf
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      1f
        orw     $0xF000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        testw   $0xF000, %ax
        jz      1f
        popf
        jmp     start_386
1:      popf
# DS:DX the message ($-terminated), BL the errorlevel, CL the DOS major.
refuse:
        movb    $0x09, %ah
        int     $0x21
        cmpb    $2, %cl
        jb      1f
        movb    %bl, %al
        movb    $0x4C, %ah
        int     $0x21
1:      pushw   %es                 # DOS 1 has no AH=4Ch: INT 20h at PSP:0
        xorw    %ax, %ax
        pushw   %ax
        lretw
rt_8086_code_end:
msg_old_dos:
        .ascii  "ORVSCAN braucht DOS 3.0 oder neuer.\r\n$"
msg_old_cpu:
        .ascii  "ORVSCAN braucht einen 80386 oder neueren Prozessor.\r\n$"

start_386:
        movw    %ss, %ax            # DOS set SS from the header: the data segment
        movw    %es, %bx            # and left ES = the PSP
        movw    %ax, %ds
        movw    %ax, %es
        movl    $__stack_top, %esp  # the high word of ESP must be 0
        cld
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb %al, %es:(%edi)
        movw    %ds, %ax
        movw    %ax, %cs:cs_data_segment
        movw    %ax, rt_data_segment
        movw    %bx, rt_psp_segment
        movl    $__stack_top + 15, %ecx
        shrl    $4, %ecx
        addw    %cx, %ax
        movw    %ax, rt_end_segment
        # Ctrl-C / Ctrl-Break and critical errors: the program's own handlers,
        # the old vectors kept for every exit.
        movw    $0x3523, %ax
        int     $0x21
        movw    %bx, %cs:old_int23
        movw    %es, %cs:old_int23 + 2
        movw    $0x3524, %ax
        int     $0x21
        movw    %bx, %cs:old_int24
        movw    %es, %cs:old_int24 + 2
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $on_break, %dx
        movw    $0x2523, %ax
        int     $0x21
        movw    $on_critical_error, %dx
        movw    $0x2524, %ax
        int     $0x21
        popw    %ds
        movw    %ds, %ax
        movw    %ax, %es
        movb    $1, %cs:handlers_installed
        calll   rt_main
        jmp     exit_al

# [[noreturn]] void rt_exit(int status): every end of the program but the
# refusals above: the vectors back as they were, then AH=4Ch.
        .globl  rt_exit
rt_exit:
        movb    4(%esp), %al
exit_al:
        movb    %al, %bl
        cmpb    $0, %cs:handlers_installed
        je      1f
        ldsw    %cs:old_int23, %dx
        movw    $0x2523, %ax
        int     $0x21
        ldsw    %cs:old_int24, %dx
        movw    $0x2524, %ax
        int     $0x21
        movb    $0, %cs:handlers_installed
1:      movb    %bl, %al
        movb    $0x4C, %ah
        int     $0x21

# INT 23h (Ctrl-C, Ctrl-Break), called by DOS on the program's stack with the
# registers of the interrupted DOS call. The program never goes back there:
# its own stack from the top, then rt_on_break, which ends it.
on_break:
        movw    %cs:cs_data_segment, %ax
        movw    %ax, %ss            # no interrupt between these two
        movl    $__stack_top, %esp
        movw    %ax, %ds
        movw    %ax, %es
        cld
        calll   rt_on_break

# INT 24h (critical error). Fail (AL=3) where DOS allows it: the DOS call
# returns with carry set and the program shows its own failure text. Where
# DOS does not, it ends the program (Abort) and only video BIOS calls may
# come first: the screen is put back if the program's own stack is in use.
on_critical_error:
        testb   $0x08, %ah
        jz      1f
        movb    $3, %al
        iret
1:      pushw   %ds
        pushw   %es
        pushal
        movw    %cs:cs_data_segment, %ax
        movw    %ss, %bx
        cmpw    %ax, %bx
        jne     2f
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cld
        calll   rt_on_critical_abort
2:      popal
        popw    %es
        popw    %ds
        movb    $2, %al
        iret

        .text
# void rt_intr(uint8_t vector, Regs* r)
        .globl  rt_intr
rt_intr:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movb    24(%esp), %al
        movb    %al, %cs:intr_vector
        jmp     1f                  # a jump after the store: the 386 may hold the old byte
1:      movl    28(%esp), %ebx
        pushl   %ebx
        call    load_registers
        .byte   0xCD                # INT imm8
intr_vector:
        .byte   0
        jmp     store_answer

# void rt_far_call(uint16_t seg, uint16_t off, Regs* r)
        .globl  rt_far_call
rt_far_call:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movw    24(%esp), %ax
        movw    %ax, %cs:far_target + 2
        movw    28(%esp), %ax
        movw    %ax, %cs:far_target
        movl    32(%esp), %ebx
        pushl   %ebx
        call    load_registers
        lcallw  *%cs:far_target
        jmp     store_answer

# Loads the registers from the Regs at EBX (a near 16-bit call, so the
# stack holds only its return address above the caller's).
load_registers:
        movl    0(%ebx), %eax
        movl    8(%ebx), %ecx
        movl    12(%ebx), %edx
        movl    16(%ebx), %esi
        movl    20(%ebx), %edi
        movl    24(%ebx), %ebp
        movw    30(%ebx), %es
        pushw   28(%ebx)
        movl    4(%ebx), %ebx
        popw    %ds
        retw

# Stores the registers and the carry flag into the Regs pushed on the stack
# and returns from rt_intr or rt_far_call.
store_answer:
        pushw   %ds
        pushl   %ebx
        pushfw
        cld
        movw    %cs:cs_data_segment, %bx
        movw    %bx, %ds
        movl    8(%esp), %ebx       # flags 2 + EBX 4 + DS 2 above it
        movl    %eax, 0(%ebx)
        movl    %ecx, 8(%ebx)
        movl    %edx, 12(%ebx)
        movl    %esi, 16(%ebx)
        movl    %edi, 20(%ebx)
        movl    %ebp, 24(%ebx)
        movw    %es, 30(%ebx)
        popw    %ax
        andw    $1, %ax
        movw    %ax, 32(%ebx)
        popl    %eax
        movl    %eax, 4(%ebx)
        popw    %ax
        movw    %ax, 28(%ebx)
        addl    $4, %esp
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

# uint16_t rt_far_call_stack(uint16_t seg, uint16_t off, const uint16_t* words, uint16_t count)
        .globl  rt_far_call_stack
rt_far_call_stack:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movw    24(%esp), %ax
        movw    %ax, %cs:far_target + 2
        movw    28(%esp), %ax
        movw    %ax, %cs:far_target
        movl    32(%esp), %esi
        movzwl  36(%esp), %ecx
        movw    %cx, %cs:stack_words
        jecxz   2f
1:      pushw   -2(%esi,%ecx,2)     # the last word first: words[0] ends on top
        decl    %ecx
        jnz     1b
2:      lcallw  *%cs:far_target
        cld
        movw    %cs:cs_data_segment, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movzwl  %cs:stack_words, %ecx
        shll    $1, %ecx
        addl    %ecx, %esp
        movzwl  %ax, %eax
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

# Variables in the code segment: reachable whatever DS holds.
cs_data_segment:
        .word   0
stack_words:
        .word   0
far_target:
        .word   0, 0
old_int23:
        .word   0, 0
old_int24:
        .word   0, 0
handlers_installed:
        .byte   0

        .bss
        .globl  rt_data_segment, rt_psp_segment, rt_end_segment
rt_data_segment:
        .word   0
rt_psp_segment:
        .word   0
rt_end_segment:
        .word   0
