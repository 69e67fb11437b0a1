// Exceptions no handler catches, one image per case (CASE chooses it): each
// must end in its PANIC line, naming the type and what(), at the throw.
#include <stdio.h>

#include <exception>
#include <stdexcept>

#define CASE_INT 0
#define CASE_TAGGED 1
#define CASE_FIRST 2  // before any output

namespace my {
// Its std::exception base is not the first: what() is called through the
// base, not through the object's own address.
struct Tagged {
    int tag = 7;
    virtual ~Tagged() = default;
};
struct tagged_error : Tagged, std::runtime_error {
    tagged_error() : std::runtime_error("second base") {}
};
}  // namespace my

[[gnu::noinline]] void throw_int() { throw 42; }
[[gnu::noinline]] void throw_tagged() { throw my::tagged_error(); }

int main()
{
#if CASE != CASE_FIRST
    printf("throwing\n");
#endif
    try {
#if CASE == CASE_INT || CASE == CASE_FIRST
        throw_int();
#elif CASE == CASE_TAGGED
        throw_tagged();
#endif
    } catch (const std::logic_error& e) {
        // Built with RTTI too: dynamic_cast of rethrow_if_nested compiles.
        std::rethrow_if_nested(e);
        printf("not this handler\n");
    }
    return 0;
}
