// The system calls newlib reaches the machine through. There is no operating
// system: every descriptor writes to UART0, the heap grows from the end of
// the zero-initialised data towards the stack, the rest answer fixed values.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/times.h>

#ifdef __cplusplus
extern "C" {
#endif

struct stat;
struct timeval;

// The program break (first byte above the heap); starts at __bss_end.
extern char* heap_end;
// The break as it stood before the last _sbrk request.
extern char* prev_heap_end;

// Move the break by increment bytes: the old break, or (void*)-1 when the new
// one would lie above the caller's stack pointer (nothing changes then).
void* _sbrk(ptrdiff_t increment);

// Send count bytes to UART0, whatever the descriptor: the number handed to the
// UART before the first failure, -1 if none of a positive count went out.
// A count of 0 or less sends nothing and is returned as it is.
int _write(int fd, const char* buffer, int count);

// Read from UART0: bytes up to count or up to and including a line feed,
// waiting as uart0_getc does. A receive time-out ends the read: the bytes
// read so far, 0 (end of input) if none.
int _read(int fd, char* buffer, int count);

// Every descriptor is a terminal: character device, isatty 1.
int _fstat(int fd, struct stat* st);
int _isatty(int fd);

int _open(const char* path, int flags, ...);  // 0
int _close(int fd);                           // 0
int _lseek(int fd, int offset, int whence);   // 0
int _stat(const char* path, struct stat* st); // 0, record left alone
int _link(const char* existing, const char* created);  // -1
int _unlink(const char* path);                          // -1
int _system(const char* command);  // null: 0; else -1, errno ENOSYS
int _rename(const char* from, const char* to);  // -1, errno ENOSYS
int _kill(int pid, int sig);       // 0
int _getpid(void);                 // 1
void _raise(void);                 // nothing
int _gettimeofday(struct timeval* tv, void* tz);  // 10 s, time zone 0
clock_t _times(struct tms* t);     // 10; user time 10, others 0
void initialise_monitor_handles(void);
// Spins forever with interrupts masked.
void _exit(int status) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif
