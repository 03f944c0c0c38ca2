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
%ifdef ZYKINTRO
; The player's tick clock (player::Clock): its tick_work_running, and player::run_tick_work.
extern _ZN6player5ClockE, timer_overruns, __real__ZN6player13run_tick_workEv
%define tick_work_running _ZN6player5ClockE + 4
global __wrap__ZN6player13run_tick_workEv
%endif

global start, stack_bottom, stack_top, isr_stack_bottom, isr_stack_top
global flags_read_cleared, flags_read_set, processor_386
global timer_entry, timer_entry_call, interrupt_entry, interrupt_entry_call

; The foreground stack lies last in the program's memory; the block the intro keeps ends at its
; top. Compiled C++ and the BIOS calls of the show reach about 200 bytes deep on it, and a
; timer interrupt taken in the foreground adds its frame, the 36 bytes the timer entry saves,
; the routine's return address, and on a tick's last sample 8 bytes more before it moves to the
; interrupt stack (the other entry: 40 bytes before it moves).
STACK_BYTES equ 512
; The tick work and the full entry's routines run on a stack of their own, so that timer
; interrupts nesting into the tick work (and the Sound Blaster's into either) find room whatever
; stack they interrupt. At 62799 Hz in DOSBox the deepest was 152 bytes.
ISR_STACK_BYTES equ 1024
; What an unused stack word holds: the high-water marks are found by looking for it.
STACK_PAINT equ 0x5AA5

section .text.start progbits alloc exec nowrite align=16

; The compilers emit 386 code even for 16-bit real mode, so the program needs a 386 at least.
; Before the first 386 instruction, the flags tell the processor, with code that every x86 runs:
; bits 12 to 15 of FLAGS always read 1 on the 8086, 8088 and 80186, and always 0 on the 80286
; in real mode; a 386 keeps what was written to bits 12 to 14 (IOPL and NT). An older
; processor gets one line and the end through DOS with return code 1; nothing else is touched.
cpu 8086
start:
    pushf
    pop bx                      ; the flags as DOS handed them over, put back below
    mov ax, bx
    and ax, 0x0FFF
    push ax
    popf
    pushf
    pop ax
flags_read_cleared:
    and ax, 0xF000
    cmp ax, 0xF000
    je older_than_386
    mov ax, bx
    or ax, 0x7000
    push ax
    popf
    pushf
    pop ax
flags_read_set:
    push bx
    popf
    test ax, 0x7000
    jnz processor_386
older_than_386:
    push cs
    pop ds
    mov dx, older_processor_message
    mov ah, 0x09
    int 0x21
    mov ax, 0x4C01
    int 0x21
older_processor_message: db "This program needs an 80386 or later.", 13, 10, "$"
cpu 386

processor_386:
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

; The two interrupt entries; interrupt_routine_address writes the routine's address into the
; entry's call, so the entry calls it directly. The first routine handed out gets the timer
; entry (in the intro that is always its timer routine, installed before the card's), every
; other one the full entry.
;
; The timer entry runs tens of thousands of times a second, so it saves only what the timer
; routine's per-sample part uses: DS, the GS of its sample reads and the general registers, on
; whatever stack it finds. That part of the routine keeps nothing on the stack, uses no string
; instruction and no other segment register (count-instructions checks that every register
; comes back). Only a tick's last sample needs the whole environment of compiled C++: the timer
; routine's call of player::run_tick_work is linked (ld --wrap) to the piece below that gives it.
timer_entry:
    push ds
    push gs
    pushad
    mov ds, [cs:data_segment]
    db 0x66, 0xE8               ; o32 call near, to the routine written into the next four bytes
timer_entry_call:
    dd 0
    popad
    pop gs
    pop ds
    iret

; The full entry: everything saved, and the routine on the interrupt stack.
;
; The move to the interrupt stack, which the full entry and the tick work share, is re-entrant:
; the outer one moves and keeps the interrupted SS:ESP on that stack, not in a variable; a nested
; one (the card's interrupt, or a tick's last sample, inside the tick work, which runs with
; interrupts enabled) is already on it and only goes deeper. interrupt_depth counts those in
; progress; it changes only with interrupts disabled. ENTER_INTERRUPT_STACK expects AX = DS;
; LEAVE_INTERRUPT_STACK puts the interrupted stack back.
%macro ENTER_INTERRUPT_STACK 0
    mov bx, ss
    mov ecx, esp
    inc word [interrupt_depth]
    mov dx, [interrupt_depth]
    cmp dx, [deepest_nesting]
    jbe %%deepest_known
    mov [deepest_nesting], dx
%%deepest_known:
    cmp dx, 1
    jne %%on_interrupt_stack
    mov ss, ax
    mov esp, isr_stack_top
%%on_interrupt_stack:
    push bx
    push ecx
    cld
%endmacro

%macro LEAVE_INTERRUPT_STACK 0
    cli
    pop ecx
    pop bx
    dec word [interrupt_depth]
    mov ss, bx
    mov esp, ecx
%endmacro

interrupt_entry:
    push ds
    push es
    push fs
    push gs
    pushad
    mov ax, [cs:data_segment]
    mov ds, ax
    mov es, ax
    ENTER_INTERRUPT_STACK
    db 0x66, 0xE8               ; o32 call near, to the routine written into the next four bytes
interrupt_entry_call:
    dd 0
    LEAVE_INTERRUPT_STACK
    popad
    pop gs
    pop fs
    pop es
    pop ds
    iret

%ifdef ZYKINTRO
; The tick work, as the timer routine calls it on a tick's last sample: inside the timer entry,
; which has saved DS, GS and the general registers. Here comes the rest of compiled C++'s
; environment: ES = DS, the interrupt stack, the direction flag clear. The tick work enables
; interrupts, so timer entries nest inside it; one that reaches here while the tick work still
; runs has run out of samples before the tick work ended, which the run record counts (the tick
; work itself then only reloads the countdown).
__wrap__ZN6player13run_tick_workEv:
    push es
    mov ax, ds
    mov es, ax
    cmp byte [tick_work_running], 0
    je .no_overrun
    inc word [timer_overruns]
.no_overrun:
    ENTER_INTERRUPT_STACK
    call dword __real__ZN6player13run_tick_workEv
    LEAVE_INTERRUPT_STACK
    pop es
    o32 ret
%endif

section .isr_stack nobits alloc write align=16
isr_stack_bottom:
    resb ISR_STACK_BYTES
isr_stack_top:

section .stack nobits alloc write align=16
stack_bottom:
    resb STACK_BYTES
stack_top:
section .note.GNU-stack noalloc noexec nowrite progbits
