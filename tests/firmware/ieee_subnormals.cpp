// An image of the IEEE_SUBNORMALS option: FPSCR as reset (FZ and DN clear),
// so that subnormals survive arithmetic and std::to_chars prints them as a
// desktop does. main returns 0 only if every value is right.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <charconv>

namespace {

int failures = 0;

void expect(bool ok, const char* what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

// Values the optimiser cannot fold.
volatile double smallest = 5e-324;
volatile double one = 1.0;
volatile double smallest_normal = 2.2250738585072014e-308;
volatile double between = 1.5e-310;

uint64_t bits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

const char* exact(double d)
{
    static char text[64];
    *std::to_chars(text, text + sizeof text - 1, d).ptr = '\0';
    return text;
}

}  // namespace

int main()
{
    uint32_t fpscr;
    asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
    printf("FPSCR %08lx\n", static_cast<unsigned long>(fpscr));
    expect((fpscr & ((1u << 24) | (1u << 25))) == 0, "FZ and DN clear");
    expect(smallest != 0.0 && smallest * one == smallest, "5e-324 is not zero, and times 1 stays");
    expect(bits(smallest + smallest) == 2 && bits(smallest_normal / 2) == 0x0008000000000000,
           "subnormal sums and results exact");
    expect(bits(smallest_normal - between) == bits(smallest_normal) - bits(between), "normal minus subnormal exact");
    printf("to_chars %s", exact(smallest));
    printf(" %s", exact(between));
    printf(" %s\n", exact(smallest_normal / 4));
    expect(strcmp(exact(smallest), "5e-324") == 0 && strcmp(exact(between), "1.5e-310") == 0,
           "to_chars prints subnormals");
    return failures;
}
