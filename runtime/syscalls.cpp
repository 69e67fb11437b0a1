#include "runtime/syscalls.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "drivers/serial.h"
#include "startup/startup.h"

// The heap starts right at the end of the zero-initialised data.
constinit char* heap_end = __bss_end;
char* prev_heap_end;

namespace {
constexpr long FIXED_SECONDS = 10;  // the board has no wall clock
constexpr clock_t FIXED_TICKS = 10;
constexpr char LINE_FEED = '\n';
}  // namespace

// _sbrk, _write, _read, _gettimeofday, _times and _exit are weak: the
// benchmark's images use them as they stand, and firmware images of one's
// own link stronger ones from runtime/.

// The limit is the caller's stack pointer at this request, with no margin:
// heap and stack share the memory between __bss_end and the stack top.
__attribute__((weak)) void* _sbrk(ptrdiff_t increment)
{
    char* const old = heap_end;
    char* const next = old + increment;
    prev_heap_end = old;
    if (reinterpret_cast<uintptr_t>(next) > lubench_stack_pointer()) return reinterpret_cast<void*>(-1);
    heap_end = next;
    return old;
}

// Bytes go out unchanged: a line feed is the single byte 0x0A. A byte the
// UART refused (only possible with a transmit time-out set) ends the write,
// and newlib sees how many went out.
__attribute__((weak)) int _write(int, const char* buffer, int count)
{
    if (count <= 0) return count;
    int sent = 0;
    while (sent < count && uart0_putc(static_cast<uint8_t>(buffer[sent])) == 1) ++sent;
    return sent > 0 ? sent : -1;
}

__attribute__((weak)) int _read(int, char* buffer, int count)
{
    int n = 0;
    while (n < count) {
        const int ch = uart0_getc();
        if (ch < 0) break;
        buffer[n++] = static_cast<char>(ch);
        if (ch == LINE_FEED) break;
    }
    return n;
}

int _fstat(int, struct stat* st)
{
    st->st_mode = S_IFCHR;
    return 0;
}

int _isatty(int) { return 1; }

__attribute__((weak)) int _gettimeofday(struct timeval* tv, void* tz)
{
    if (tv) {
        tv->tv_sec = FIXED_SECONDS;
        tv->tv_usec = 0;
    }
    if (tz) {
        auto* zone = static_cast<struct timezone*>(tz);
        zone->tz_minuteswest = 0;
        zone->tz_dsttime = 0;
    }
    return 0;
}

__attribute__((weak)) clock_t _times(struct tms* t)
{
    if (t) {
        t->tms_utime = FIXED_TICKS;
        t->tms_stime = 0;
        t->tms_cutime = 0;
        t->tms_cstime = 0;
    }
    return FIXED_TICKS;
}

// No command processor and no file system: errno is the reentrancy record's
// error field, which newlib reports to its callers.
int _system(const char* command)
{
    if (!command) return 0;
    errno = ENOSYS;
    return -1;
}

int _rename(const char*, const char*)
{
    errno = ENOSYS;
    return -1;
}

int _open(const char*, int, ...) { return 0; }
int _close(int) { return 0; }
int _lseek(int, int, int) { return 0; }
int _stat(const char*, struct stat*) { return 0; }
int _link(const char*, const char*) { return -1; }
int _unlink(const char*) { return -1; }
int _kill(int, int) { return 0; }
int _getpid(void) { return 1; }
void _raise(void) {}
void initialise_monitor_handles(void) {}

__attribute__((weak)) void _exit(int)
{
    for (;;) {
    }
}
