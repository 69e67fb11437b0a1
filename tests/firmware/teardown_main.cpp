// Teardown across two translation units: a return from main runs atexit
// functions and the destructors of statics (globals of both units,
// function-local statics) last constructed first, then the
// destructor-attribute functions, then flushes stdio. Each step prints a
// line; the last one ends without a line feed, which only the flush after
// it can send.
#include <stdio.h>
#include <stdlib.h>

#include "teardown.h"

Noisy::Noisy(const char* n) : name(n) { printf("make %s\n", name); }
Noisy::~Noisy() { printf("unmake %s\n", name); }

namespace {

Noisy main_global("main global");

void atexit_first() { printf("atexit registered first\n"); }
void atexit_second() { printf("atexit registered second\n"); }

}  // namespace

__attribute__((destructor)) static void destructor_attribute()
{
    printf("destructor attribute, then the flush");
}

int main()
{
    printf("main\n");
    atexit(atexit_first);
    static Noisy local("main local static");
    atexit(atexit_second);
    touch_other_unit();
    printf("main returns\n");
    return 0;
}
