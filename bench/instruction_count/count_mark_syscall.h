/* How a counted program marks the end of a region for the instruction counter. */
#ifndef INSTRUCTION_COUNT_COUNT_MARK_SYSCALL_H
#define INSTRUCTION_COUNT_COUNT_MARK_SYSCALL_H

/* A system call number no kernel assigns (Linux, and qemu's user mode, answer
 * ENOSYS), so the mark costs a few instructions and changes nothing. Its
 * arguments: the region's number and how many repetitions it held. */
enum { kCountMarkSyscall = 0xc0de };

#endif
