# Start-up of ORVSCAN.EXE and the register-set calls. The program is linked
# for the small model: one code segment, one data segment with DS = SS = ES.
# The compiler's code is 32-bit code run in 16-bit segments (clang's code16
# mode), so C++ functions are entered with CALLL (4-byte return address)
# and arguments in 4-byte stack slots.
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        movw    %ss, %ax            # DOS set SS from the header: the data segment
        movw    %es, %bx            # and left ES = DS = the PSP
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
        calll   rt_main
        movb    $0x4C, %ah          # exit with the status in AL
        int     $0x21

        .text
# void rt_intr(uint8_t vector, RtRegs* r)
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

# void rt_far_call(uint16_t seg, uint16_t off, RtRegs* r)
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

# Loads the registers from the RtRegs at EBX (a near 16-bit call, so the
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

# Stores the registers and the carry flag into the RtRegs pushed on the stack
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

        .bss
        .globl  rt_data_segment, rt_psp_segment, rt_end_segment
rt_data_segment:
        .word   0
rt_psp_segment:
        .word   0
rt_end_segment:
        .word   0
