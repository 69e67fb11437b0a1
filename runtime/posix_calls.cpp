// picolibc reaches the system by the POSIX names (read, write, open...),
// where newlib used the system calls' underscored ones. Those the library's
// system-call layer has (runtime/syscalls.cpp, runtime/line_input.cpp) are
// called through, so that an image replacing _write or _read changes these
// too; the rest answer here, in picolibc's own types.
#include <errno.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/syscalls.h"

extern "C" {

ssize_t read(int fd, void* buffer, size_t count)
{
    return _read(fd, static_cast<char*>(buffer), static_cast<int>(count));
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    return _write(fd, static_cast<const char*>(buffer), static_cast<int>(count));
}

// No file system: nothing opens, so no stream can stand on a descriptor of
// UART0 by mistake (std::random_device's /dev/urandom would read input).
int open(const char*, int, ...)
{
    errno = ENOENT;
    return -1;
}

int close(int) { return 0; }
off_t lseek(int, off_t, int) { return 0; }

// Every descriptor is a terminal, as _fstat says.
int fstat(int, struct stat* st)
{
    st->st_mode = S_IFCHR;
    return 0;
}

int isatty(int) { return 1; }
int kill(pid_t, int) { return 0; }
pid_t getpid(void) { return 1; }
}
