// The C99 and POSIX names a desktop's standard headers give, from those
// headers alone, in C++ (here) and in C (standard_headers_c.c): the long
// long limits, the clocks, nanosleep and usleep. main returns 0 only if
// every value is right.
#include <limits.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

extern "C" int c_unit_names(void);

namespace {

int failures = 0;

void expect(bool ok, const char* what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

long long since_us(const timespec& t0)
{
    timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    return (t1.tv_sec - t0.tv_sec) * 1'000'000LL + (t1.tv_nsec - t0.tv_nsec) / 1000;
}

}  // namespace

int main()
{
    printf("C++ LLONG_MIN %lld LLONG_MAX %lld ULLONG_MAX %llu\n", LLONG_MIN, LLONG_MAX, ULLONG_MAX);
    expect(LLONG_MAX == 9223372036854775807LL && LLONG_MIN == -LLONG_MAX - 1 && ULLONG_MAX == ~0ULL,
           "C++: <limits.h> has the long long limits");
    timespec t0;
    expect(clock_gettime(CLOCK_MONOTONIC, &t0) == 0, "C++: <time.h> has clock_gettime and CLOCK_MONOTONIC");
    const timespec pause = {0, 2'000'000};
    nanosleep(&pause, nullptr);
    const long long slept = since_us(t0);
    expect(slept >= 2000 && slept < 3000, "C++: <time.h> has nanosleep");
    clock_gettime(CLOCK_MONOTONIC, &t0);
    usleep(3000);
    const long long usleep_us = since_us(t0);
    expect(usleep_us >= 3000 && usleep_us < 4000, "C++: <unistd.h> has usleep");
    failures += c_unit_names();
    return failures;
}
