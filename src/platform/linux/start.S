// The Linux stub's entry point and its system calls, for a static program
// that links no C library.
//
// The kernel starts the program at _start with the stack holding argc, the
// argument pointers, a null, the environment pointers and a null; nothing is
// in the registers. The program needs the environment (TZ, for file times)
// and nothing else of it.
//
// Each system call is a routine under the C library's name and prototype, so
// that the host layer and the headers it shares with mksfx's host call them
// as they would call the library's: the arguments are already in the
// registers the kernel takes them in, but for the fourth (rcx, which the
// syscall instruction overwrites, goes to r10). A result from -4095 to -1 is
// an error number: it is stored for errno and the routine returns -1.
// Routines taking a variable argument (open, openat, fcntl) find it in the
// register the caller put it in, as the calling convention puts every
// argument of these in registers.

    .section .text._start, "ax", @progbits
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    mov (%rsp), %rax                 // argc
    lea 16(%rsp, %rax, 8), %rdi      // past the arguments and their null
    mov %rdi, environ(%rip)
    and $-16, %rsp
    call main                        // never returns: main ends in stub_main

// system call N under the name NAME
.macro CALL name, number
    .section .text.\name, "ax", @progbits
    .globl \name
    .type \name, @function
\name:
    mov $\number, %eax
    jmp kernel_call
.endm

    .section .text.kernel_call, "ax", @progbits
kernel_call:
    mov %rcx, %r10
    syscall
    cmp $-4095, %rax
    jae 1f
    ret
1:  neg %eax
    mov %eax, kiv_errno(%rip)
    or $-1, %rax
    ret

CALL read, 0
CALL write, 1
CALL open, 2
CALL close, 3
CALL lseek, 8
CALL kernel_sigaction, 13         // rt_sigaction, on the kernel's struct (runtime.cpp)
CALL ioctl, 16
CALL getpid, 39
CALL kill, 62
CALL fcntl, 72
CALL fchmod, 91
CALL fchown, 93
CALL _exit, 231
CALL openat, 257
CALL fstatat, 262
CALL unlinkat, 263
CALL renameat, 264
CALL linkat, 265
CALL utimensat, 280
CALL renameat2, 316

// sigprocmask(how, set, old): the kernel's takes the mask's size as well,
// 8 bytes.
    .section .text.sigprocmask, "ax", @progbits
    .globl sigprocmask
    .type sigprocmask, @function
sigprocmask:
    mov $8, %ecx
    mov $14, %eax
    jmp kernel_call

// futimens(fd, times): utimensat(fd, NULL, times, 0).
    .section .text.futimens, "ax", @progbits
    .globl futimens
    .type futimens, @function
futimens:
    mov %rsi, %rdx
    xor %esi, %esi
    xor %ecx, %ecx
    mov $280, %eax
    jmp kernel_call

// tcgetattr(fd, mode): the TCGETS request; tcsetattr(fd, when, mode): TCSETS,
// TCSETSW or TCSETSF, the request numbers in the order of TCSANOW, TCSADRAIN
// and TCSAFLUSH.
    .section .text.tcgetattr, "ax", @progbits
    .globl tcgetattr
    .type tcgetattr, @function
tcgetattr:
    mov %rsi, %rdx
    mov $0x5401, %esi
    mov $16, %eax
    jmp kernel_call

    .section .text.tcsetattr, "ax", @progbits
    .globl tcsetattr
    .type tcsetattr, @function
tcsetattr:
    add $0x5402, %esi
    mov $16, %eax
    jmp kernel_call

// Where a signal handler returns: the kernel's rt_sigreturn, given to the
// kernel with each handler (SA_RESTORER).
    .section .text.kiv_signal_return, "ax", @progbits
    .globl kiv_signal_return
    .type kiv_signal_return, @function
kiv_signal_return:
    mov $15, %eax
    syscall

    .section .note.GNU-stack, "", @progbits
