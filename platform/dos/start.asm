; Real-mode start-up of ZYKINTRO.EXE and its interrupt entries (nasm, linked by zykintro.ld).
;
; The compiled C++ is 32-bit code in a 16-bit segment (clang -m16): it calls and returns with
; 32-bit near calls, addresses its locals through ESP, and takes SS = DS = ES, the direction
; flag clear and the high words of ESP and EBP zero for granted. Everything here keeps those
; promises before it calls into C++.

bits 16
cpu 386

extern zyk_main
extern __bss_start, __bss_end, __code_paragraph
extern dos_image_segment, interrupt_depth, deepest_nesting
%ifdef COUNT_OVERRUNS
; The player's tick clock (player::Clock): samples_per_tick, sample_countdown, tick_work_running.
extern _ZN6player5ClockE, timer_overruns
%define samples_per_tick _ZN6player5ClockE
%define sample_countdown _ZN6player5ClockE + 2
%define tick_work_running _ZN6player5ClockE + 4
%endif

global start, stack_bottom, stack_top, isr_stack_bottom, isr_stack_top
global interrupt_entry_0, interrupt_entry_0_call, interrupt_entry_1, interrupt_entry_1_call

; The foreground stack lies last in the program's memory; the block the intro keeps ends at its
; top. Compiled C++ and the BIOS calls of the show reach about 200 bytes deep on it, and an
; interrupt taken in the foreground adds its frame and the 40 bytes the entry saves before it
; moves to its own stack.
STACK_BYTES equ 512
; The interrupt routines run on a stack of their own, so that timer interrupts nesting into the
; tick work (and the Sound Blaster's into either) find room whatever stack they interrupt. At
; 62798 Hz in DOSBox the deepest was 150 bytes, with two timer entries in progress at once.
ISR_STACK_BYTES equ 1024
; What an unused stack word holds: the high-water marks are found by looking for it.
STACK_PAINT equ 0x5AA5

section .text.start progbits alloc exec nowrite align=16

start:
    cld
    cli
    ; The header's SS is the data segment; DS and ES still hold the program segment prefix.
    mov ax, ss
    mov ds, ax
    mov es, ax
    mov [cs:data_segment], ax
    movzx esp, sp
    ; DOS loads the file only: the rest of the data segment (.bss, with both stacks) starts
    ; with whatever the memory held.
    mov di, __bss_start
    mov cx, __bss_end
    sub cx, di
    xor al, al
    rep stosb
    mov ax, cs
    sub ax, __code_paragraph
    mov [dos_image_segment], ax
    mov ax, STACK_PAINT
    mov di, isr_stack_bottom
    mov cx, ISR_STACK_BYTES / 2
    rep stosw
    mov di, stack_bottom
    mov cx, (STACK_BYTES - 16) / 2
    rep stosw
    sti
    xor ebp, ebp
    xor eax, eax
    call dword zyk_main
    ; zyk_main leaves through DOS and never comes back.
.halt:
    hlt
    jmp .halt

; The segment every interrupt entry loads into DS, ES and SS: code can only reach it through CS.
data_segment: dw 0

; One entry per interrupt routine of the intro; interrupt_routine_address writes the routine's
; address into the entry's call, so the entry calls it directly.
;
; Re-entrant: the outer entry moves to the interrupt stack and keeps the interrupted SS:ESP on
; that stack, not in a variable; a nested entry (a timer interrupt inside the tick work, which
; runs with interrupts enabled) is already on it and only goes deeper. interrupt_depth counts
; the entries in progress; it changes only with interrupts disabled.
%macro INTERRUPT_ENTRY 1
interrupt_entry_%1:
    push ds
    push es
    push fs
    push gs
    pushad
    mov ax, [cs:data_segment]
    mov ds, ax
    mov es, ax
    mov bx, ss
    mov ecx, esp
    inc word [interrupt_depth]
    mov dx, [interrupt_depth]
    cmp dx, [deepest_nesting]
    jbe .deepest_known
    mov [deepest_nesting], dx
.deepest_known:
    cmp dx, 1
    jne .on_interrupt_stack
    mov ss, ax
    mov esp, isr_stack_top
.on_interrupt_stack:
    push bx
    push ecx
    cld
    db 0x66, 0xE8               ; o32 call near, to the routine written into the next four bytes
interrupt_entry_%1_call:
    dd 0
    cli
%ifdef COUNT_OVERRUNS
%if %1 == 0
    ; The intro's timer routine (always the first entry handed out): an entry inside the tick
    ; work that finds its countdown reloaded has run out of samples before the tick work ended.
    cmp byte [tick_work_running], 0
    je .no_overrun
    mov ax, [sample_countdown]
    cmp ax, [samples_per_tick]
    jne .no_overrun
    inc word [timer_overruns]
.no_overrun:
%endif
%endif
    pop ecx
    pop bx
    dec word [interrupt_depth]
    mov ss, bx
    mov esp, ecx
    popad
    pop gs
    pop fs
    pop es
    pop ds
    iret
%endmacro

INTERRUPT_ENTRY 0
INTERRUPT_ENTRY 1

section .isr_stack nobits alloc write align=16
isr_stack_bottom:
    resb ISR_STACK_BYTES
isr_stack_top:

section .stack nobits alloc write align=16
stack_bottom:
    resb STACK_BYTES
stack_top:
section .note.GNU-stack noalloc noexec nowrite progbits
