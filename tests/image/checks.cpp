/*
 * Runs checks on the processor itself and ends with a line of totals. The caller hands over
 * register values and sentinel results gathered earlier; the first two groups judge those, while
 * the later groups call the syscall layer live. Each group reports through one function that
 * counts passes and failures in shared statics and stores failure text instead of printing it.
 * Group order matters: the break is tested and put back before the first printf, which may need
 * heap for its buffer.
 */
#include "tests/image/checks.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/times.h>

#include "runtime/syscalls.h"
#include "startup/startup.h"

// newlib's calls of _write are routed here by the link (--wrap=_write):
// while recording, each call's byte count is kept.
extern "C" int __real__write(int fd, const char* buffer, int count);

namespace {
bool recording;
int write_calls;
// Sizes of the first eight recorded calls; write_calls keeps counting beyond them.
int write_sizes[8];

int passed, failed;
char details[64][96];  // failures, printed after the checks that use the heap
int detail_count;

// Formats into a static array, so a failure needs no stdio output buffer. Text over 95 characters
// is cut, and after 64 stored failures further ones are only counted.
void check(bool ok, const char* what, unsigned long found = 0)
{
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    if (detail_count < 64) snprintf(details[detail_count++], sizeof details[0], "%s (found %#lx)", what, found);
}
}  // namespace

extern "C" int __wrap__write(int fd, const char* buffer, int count)
{
    if (recording) {
        if (write_calls < 8) write_sizes[write_calls] = count;
        ++write_calls;
    }
    return __real__write(fd, buffer, count);
}

namespace {

// Two 2-bit access fields, for coprocessors 10 and 11; 0b11 in both is full access.
constexpr uint32_t VFP_ACCESS = 0xFu << 20;
// SCTLR bit 12 enables the instruction cache and bit 2 the data cache.
constexpr uint32_t CACHES = (1u << 12) | (1u << 2);
constexpr uint32_t MMU = 1u << 0;

void processor_control(const EarlyFacts& f)
{
    check((f.cpacr_after & VFP_ACCESS) == VFP_ACCESS, "enable_fpu sets CPACR bits 20-23", f.cpacr_after);
    check((f.cpacr_after & ~VFP_ACCESS) == (f.cpacr_before & ~VFP_ACCESS),
          "enable_fpu keeps the other CPACR bits", f.cpacr_after);
    check(f.fpexc_after == 0x40000000, "FPEXC is exactly 0x40000000", f.fpexc_after);
    // Comparing the whole register makes a change to any other bit fail too.
    check(f.sctlr_started == (f.sctlr_before | CACHES), "start_l1cache sets SCTLR bits 12 and 2 only",
          f.sctlr_started);
    check(f.sctlr_stopped == (f.sctlr_started & ~CACHES), "stop_l1cache clears SCTLR bits 12 and 2 only",
          f.sctlr_stopped);
    check((f.sctlr_stopped & MMU) == (f.sctlr_before & MMU), "the MMU bit keeps its value", f.sctlr_stopped);
}

void clear_bss(const EarlyFacts& f)
{
    // The word count must be above zero, or an empty region would pass without proving anything.
    check(f.bss_words > 0 && f.bss_nonzero_after_clear == 0, "clearBss zeroes every word of the region",
          f.bss_nonzero_after_clear);
    check(f.below_bss_sentinel_kept, "clearBss leaves the word below __bss_start alone");
    check(f.heap_start_sentinel_kept, "clearBss leaves the word at __bss_end alone");
}

// Before the first output, so that the heap is untouched.
void program_break()
{
    char* const first = static_cast<char*>(_sbrk(0));
    check(first == __bss_end, "the first _sbrk returns __bss_end", uintptr_t(first));
    check(heap_end == first && prev_heap_end == first, "_sbrk(0) moves nothing and records the break",
          uintptr_t(prev_heap_end));

    // The stack grows down, so the 4096 bytes leave room for the frames of the calls made here.
    char* const below_stack = reinterpret_cast<char*>(lubench_stack_pointer() - 4096);
    check(_sbrk(below_stack - first) == first && heap_end == below_stack,
          "_sbrk grows the heap up to just below the stack", uintptr_t(heap_end));

    char* const past_stack = reinterpret_cast<char*>(lubench_stack_pointer() + 64);
    check(_sbrk(past_stack - heap_end) == reinterpret_cast<void*>(-1), "_sbrk refuses a break above the stack pointer");
    // Here prev_heap_end must equal the current break, not the lower one from before the growth.
    check(heap_end == below_stack && prev_heap_end == below_stack,
          "a refused _sbrk keeps the break and records it", uintptr_t(heap_end));

    // Hands the space back, so that later allocations again start from __bss_end.
    check(_sbrk(first - below_stack) == below_stack && heap_end == first,
          "a negative increment lowers the break", uintptr_t(heap_end));
}

void fixed_answers()
{
    struct stat st;
    memset(&st, 0, sizeof st);
    check(_fstat(7, &st) == 0 && st.st_mode == 0x2000, "_fstat reports a character device", st.st_mode);
    check(_isatty(0) == 1 && _isatty(9) == 1, "_isatty is 1 for every descriptor");

    // A marker value: still finding 5 shows that the call did not write errno.
    errno = 5;
    check(_system(nullptr) == 0 && errno == 5, "_system(null) returns 0, errno untouched", errno);
    check(_system("ls") == -1 && errno == 88, "_system with a command sets ENOSYS (88)", errno);
    // The call above left 88 behind, so errno is changed first to show that _rename sets it
    // itself.
    errno = 7;
    check(_rename("a", "b") == -1 && errno == 88, "_rename sets ENOSYS (88)", errno);
    errno = 7;
    check(_link("a", "b") == -1 && _unlink("a") == -1 && errno == 7, "_link and _unlink leave errno alone", errno);

    // Starting from ones proves that the zeros expected below were really written.
    struct timeval tv = {1, 1};
    struct timezone tz = {1, 1};
    check(_gettimeofday(nullptr, nullptr) == 0, "_gettimeofday without records returns 0");
    check(_gettimeofday(&tv, &tz) == 0 && tv.tv_sec == 10 && tv.tv_usec == 0 && tz.tz_minuteswest == 0 &&
              tz.tz_dsttime == 0,
          "_gettimeofday gives 10 s and a zero time zone", unsigned(tv.tv_sec));
    struct tms t = {1, 1, 1, 1};
    check(_times(nullptr) == 10, "_times without a record returns 10");
    check(_times(&t) == 10 && t.tms_utime == 10 && t.tms_stime == 0 && t.tms_cutime == 0 && t.tms_cstime == 0,
          "_times gives user time 10 and the others 0", unsigned(t.tms_utime));

    check(_write(7, "abc", 0) == 0 && _write(7, "abc", -4) == -4, "_write of no bytes sends nothing");
}

// newlib keeps standard output line-buffered: 100 single spaces and a line
// feed reach _write as one call of 101 bytes.
void line_buffering()
{
    recording = true;
    for (int i = 0; i < 100; ++i) printf(" ");
    // Taken before the line feed, which is what triggers the single write.
    const int calls_before_line_feed = write_calls;
    printf("\n");
    recording = false;
    check(calls_before_line_feed == 0, "text without a line feed stays in the buffer", unsigned(calls_before_line_feed));
    check(write_calls == 1 && write_sizes[0] == 101, "100 spaces and a line feed make one _write of 101 bytes",
          unsigned(write_sizes[0]));
    check(_write(7, "ok\n", 3) == 3, "_write on any descriptor sends the bytes and returns the count");
}

}  // namespace

void run_checks(const EarlyFacts* facts)
{
    processor_control(*facts);
    clear_bss(*facts);
    program_break();
    fixed_answers();
    line_buffering();
    // Printed only now, since earlier output would disturb both the heap and the buffering checks.
    for (int i = 0; i < detail_count; ++i) printf("FAILED %s\n", details[i]);
    printf("done: %d passed, %d failed\n", passed, failed);
}
