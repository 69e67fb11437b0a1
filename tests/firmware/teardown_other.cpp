// The second translation unit of the teardown test (see teardown_main.cpp).
#include "teardown.h"

namespace {
Noisy other_global("other global");
}  // namespace

void touch_other_unit()
{
    static Noisy local("other local static");
}
