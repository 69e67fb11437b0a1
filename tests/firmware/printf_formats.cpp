// Where this C library's printf differs from a desktop's, and what prints
// a desktop's digits instead: each line shows a format and value, printf's
// output in brackets, then std::to_chars's with the same precision (the C++
// library computes it exactly from the bits). The emulator test checks each
// line against the table the documentation shows.
#include <stdio.h>
#include <wchar.h>

#include <charconv>

namespace {

// Values the optimiser cannot fold into the calls.
volatile double tenth = 0.1;
volatile double third = 1.0 / 3;
volatile double half = 0.5;
volatile double smallest = 5e-324;  // the smallest subnormal
volatile double ten_to_23 = 1e23;

void show(const char* name, const char* format, double value, std::chars_format style, int precision)
{
    char printed[64];
    snprintf(printed, sizeof printed, format, value);
    char exact[64];
    const auto end = std::to_chars(exact, exact + sizeof exact - 1, value, style, precision);
    *end.ptr = '\0';
    printf("%s %s: printf [%s] to_chars [%s]\n", format, name, printed, exact);
}

}  // namespace

int main()
{
    show("0.1", "%.17g", tenth, std::chars_format::general, 17);
    show("0.1", "%.20f", tenth, std::chars_format::fixed, 20);
    show("1/3", "%.25e", third, std::chars_format::scientific, 25);
    show("1/3", "%.17g", third, std::chars_format::general, 17);
    show("1e23", "%.30g", ten_to_23, std::chars_format::general, 30);
    show("0.5", "%.0f", half, std::chars_format::fixed, 0);
    // RunFast flushes subnormals: to_chars's own arithmetic sees zero.
    show("5e-324", "%.17g", smallest, std::chars_format::general, 17);
    printf("%%ls L\"wide\": printf [%ls] %%lc L'w': printf [%lc]\n", L"wide", static_cast<wint_t>(L'w'));
    return 0;
}
