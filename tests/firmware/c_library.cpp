// The C library as a C programmer expects it: every C99/C11 printf and
// scanf conversion (each line "printf <conversion>|<result>", checked
// against a table by the emulator test), entropy that differs from boot to
// boot, and standard input up to its end: Ctrl-D at the start of a line
// ends it, within a line it is a byte like any other. main returns 0 only
// once both ends of input have been met, so the firmware test that types
// c_library_input.txt passes only if reading until end of file ends.
#include <errno.h>
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>

#include "runtime/line_input.h"

namespace {

// Values the optimiser cannot fold into the calls.
volatile size_t size_value = 42;
volatile ptrdiff_t ptrdiff_value = -7;
volatile intmax_t intmax_value = -9007199254740993;
volatile long long long_long_value = -1234567890123;
volatile int int_value = 255;
volatile double double_value = 1.0;
volatile long double long_double_value = 1.0L;

void formats()
{
    printf("printf %%zu|%zu\n", size_value);
    printf("printf %%zd|%zd\n", static_cast<ssize_t>(-static_cast<ssize_t>(size_value)));
    printf("printf %%jd|%jd\n", intmax_value);
    printf("printf %%td|%td\n", ptrdiff_value);
    printf("printf %%hhd|%hhd\n", int_value);
    printf("printf %%hd|%hd\n", int_value * 300);
    printf("printf %%lld|%lld\n", long_long_value);
    printf("printf %%a|%a\n", double_value);
    printf("printf %%La|%La\n", long_double_value);
    printf("printf %%e|%e\n", double_value * 12345.678);
    printf("printf %%g|%g %g\n", double_value * 0.0001234, double_value * 1e20);
    printf("printf %%f|%f\n", double_value * 2.5);
    printf("printf %%#x|%#x %#o\n", int_value, int_value);
    printf("printf %%*.*f|%*.*f|\n", 8, 3, double_value * 3.14159);
    int written = 0;
    printf("printf %%n|abc%n", &written);
    printf(" %d\n", written);
    printf("printf %%%%|100%%\n");
    printf("printf %%1$s|%2$s %1$s\n", "world", "hello");
    printf("printf %%zu %%s|size=%zu, name=%s\n", size_value, "vector");
}

// Each conversion on its own, so that one the library lacks fails alone:
// "scanf <conversion>|<items converted> <value printed back>".
void scans()
{
    size_t z = 0;
    printf("scanf %%zu|%d %zu\n", sscanf("42", "%zu", &z), z);
    ssize_t zd = 0;
    printf("scanf %%zd|%d %zd\n", sscanf("-42", "%zd", &zd), zd);
    intmax_t j = 0;
    printf("scanf %%jd|%d %jd\n", sscanf("-9007199254740993", "%jd", &j), j);
    ptrdiff_t t = 0;
    printf("scanf %%td|%d %td\n", sscanf("-7", "%td", &t), t);
    signed char hh = 0;
    printf("scanf %%hhd|%d %d\n", sscanf("-1", "%hhd", &hh), hh);
    short h = 0;
    printf("scanf %%hd|%d %d\n", sscanf("4464", "%hd", &h), h);
    long long ll = 0;
    printf("scanf %%lld|%d %lld\n", sscanf("-1234567890123", "%lld", &ll), ll);
    double a = 0;
    printf("scanf %%la|%d %g\n", sscanf("0x1.8p+3", "%la", &a), a);
    double e = 0;
    printf("scanf %%le|%d %g\n", sscanf("1.5e3", "%le", &e), e);
    float g = 0;
    printf("scanf %%g|%d %g\n", sscanf("0.25", "%g", &g), static_cast<double>(g));
    unsigned x = 0;
    printf("scanf %%x|%d %u\n", sscanf("0xff", "%x", &x), x);
    char word[8] = "";
    int n = 0;
    printf("scanf %%%%%%7s%%n|%d %s %d\n", sscanf("% longword", "%% %7s%n", word, &n), word, n);
    int first = 0, second = 0;
    printf("scanf %%2$d|%d %d %d\n", sscanf("5 9", "%2$d %1$d", &first, &second), first, second);
}

void entropy()
{
    std::random_device device;
    const unsigned a = device();
    const unsigned b = device();
    printf("random_device %u %u\n", a, b);
    printf("arc4random %" PRIu32 "\n", arc4random());
}

// One line as the test shows it: the Ctrl-D byte kept within a line as ^D.
void show(int number, const char* line)
{
    printf("line %d ", number);
    for (const char* p = line; *p != '\0' && *p != '\n'; ++p) {
        if (*p == 0x04)
            printf("^D");
        else
            putchar(*p);
    }
    putchar('\n');
}

// Up to the first end of input with fgets, then, after clearerr, up to the
// second with getchar.
bool read_until_end()
{
    char line[64];
    int lines = 0;
    while (fgets(line, sizeof line, stdin) != nullptr) show(++lines, line);
    printf("end of input after %d lines, feof %d\n", lines, feof(stdin) != 0);
    clearerr(stdin);
    char rest[64];
    size_t n = 0;
    int c;
    while ((c = getchar()) != EOF)
        if (n < sizeof rest - 1) rest[n++] = static_cast<char>(c);
    rest[n] = '\0';
    show(++lines, rest);
    printf("end of input again, getchar EOF\n");
    return lines == 4;
}

}  // namespace

int main()
{
    setInputEcho(0);
    formats();
    scans();
    entropy();
    return read_until_end() ? 0 : 1;
}
