/* The same names in a C unit (-std=gnu11, the project's default). */
#include <limits.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

/* Times a 2 ms nanosleep and a 3 ms usleep from C, returning 0 or 1 for main to add to its
   failures. */
static long long since_us(const struct timespec* t0)
{
    struct timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    /* The nanosecond difference may be negative: from 1.9 s to 2.1 s is 1000000 - 800000 = 200000
       us. */
    return (t1.tv_sec - t0->tv_sec) * 1000000LL + (t1.tv_nsec - t0->tv_nsec) / 1000;
}

int c_unit_names(void)
{
    int failures = 0;
    struct timespec t0;
    const struct timespec pause = {0, 2000000};
    long long slept;
    printf("C LLONG_MIN %lld LLONG_MAX %lld ULLONG_MAX %llu\n", LLONG_MIN, LLONG_MAX, ULLONG_MAX);
    clock_gettime(CLOCK_MONOTONIC, &t0);
    nanosleep(&pause, NULL);
    slept = since_us(&t0);
    clock_gettime(CLOCK_MONOTONIC, &t0);
    usleep(3000);
    /* Each since_us call rereads the clock, so usleep's upper bound is tested slightly later than
       its lower. */
    if (!(slept >= 2000 && slept < 3000 && since_us(&t0) >= 3000 && since_us(&t0) < 4000)) ++failures;
    printf("%s: C: clock_gettime, CLOCK_MONOTONIC, nanosleep, usleep\n", failures ? "FAILED" : "ok");
    return failures;
}
