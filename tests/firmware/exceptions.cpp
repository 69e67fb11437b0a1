// C++ exceptions as a desktop has them, in a unit built with -fexceptions:
// each case throws, catches and checks what it caught, and prints a line;
// main returns 0 only if every case held. Then the cost of a throw caught
// one and ten frames up, in instructions under the instruction clock.
#include <stdint.h>
#include <stdio.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string.h>
#include <vector>

#include "drivers/alarm.h"
#include "drivers/bcm2835.h"
#include "drivers/irq.h"
#include "drivers/mmio.h"

namespace my {
struct error {
    int code;
};
}  // namespace my

namespace {

int failures = 0;

void expect(bool ok, const char* what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

// Its std::exception base is not the first: the object's address is not
// the base's.
struct Tagged {
    int tag = 7;
    virtual ~Tagged() = default;
};
struct tagged_error : Tagged, std::runtime_error {
    tagged_error() : std::runtime_error("second base") {}
};

int destroyed = 0;
struct Guard {
    ~Guard() { ++destroyed; }
};

[[gnu::noinline]] void throw_through(int frames)
{
    Guard g;
    if (frames <= 1) throw std::runtime_error("deep");
    throw_through(frames - 1);
    asm volatile("");  // no tail call: each level keeps its frame
}

[[gnu::noinline]] int at_of(const std::vector<int>& v, unsigned i) { return v.at(i); }

[[gnu::noinline]] int value_of(const std::optional<int>& o) { return o.value(); }

// A throw and its catch inside an alarm's callback, which runs in the IRQ
// handler on the IRQ stack.
volatile int caught_in_handler = 0;
void throwing_callback(void*)
{
    try {
        throw my::error{42};
    } catch (const my::error& e) {
        caught_in_handler = e.code;
    }
}

// The instructions of a throw caught `frames` frames up, averaged: the
// system timer counts 1 us per 1000 instructions under the clock.
[[gnu::noinline]] void throw_at_depth(int frames)
{
    if (frames <= 1) throw 1;
    throw_at_depth(frames - 1);
    asm volatile("");
}

uint32_t clo() { return mmio::read(bcm2835::systimer::CLO); }

uint32_t instructions_of_throw(int frames)
{
    constexpr uint32_t RUNS = 100;
    constexpr uint32_t INSTRUCTIONS_PER_US = 1000;
    const uint32_t start = clo();
    for (uint32_t i = 0; i < RUNS; ++i) {
        try {
            throw_at_depth(frames);
        } catch (int) {
        }
    }
    return (clo() - start) * INSTRUCTIONS_PER_US / RUNS;
}

}  // namespace

int main()
{
    try {
        throw 42;
    } catch (int n) {
        expect(n == 42, "int caught as int");
    }

    try {
        throw my::error{5};
    } catch (const my::error& e) {
        expect(e.code == 5, "class caught by its type");
    }

    try {
        throw std::out_of_range("range");
    } catch (const std::logic_error& e) {
        expect(strcmp(e.what(), "range") == 0, "caught by a base class, what() kept");
    }

    try {
        throw tagged_error();
    } catch (const std::exception& e) {
        expect(strcmp(e.what(), "second base") == 0, "std::exception as a second base: what()");
    }

    bool any = false;
    try {
        throw 2.5;
    } catch (int) {
        expect(false, "a double is no int");
    } catch (...) {
        any = true;
    }
    expect(any, "catch (...)");

    try {
        try {
            throw my::error{9};
        } catch (my::error& e) {
            e.code = 10;
            throw;
        }
    } catch (const my::error& e) {
        expect(e.code == 10, "throw; rethrows the same object");
    }

    std::exception_ptr saved;
    try {
        throw std::runtime_error("kept");
    } catch (...) {
        saved = std::current_exception();
    }
    try {
        std::rethrow_exception(saved);
    } catch (const std::runtime_error& e) {
        expect(saved != nullptr && strcmp(e.what(), "kept") == 0, "exception_ptr: current_exception, rethrow_exception");
    }

    try {
        try {
            throw my::error{1};
        } catch (...) {
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::runtime_error& outer) {
        bool inner = false;
        try {
            // (std::rethrow_if_nested would need RTTI, not in this unit)
            throw;
        } catch (const std::nested_exception& nested) {
            try {
                nested.rethrow_nested();
            } catch (const my::error& e) {
                inner = e.code == 1;
            }
        }
        expect(strcmp(outer.what(), "outer") == 0 && inner, "nested exceptions");
    }

    destroyed = 0;
    try {
        throw_through(3);
    } catch (const std::runtime_error& e) {
        expect(destroyed == 3 && strcmp(e.what(), "deep") == 0, "destructors run while unwinding 3 frames");
    }

    const std::vector<int> three{1, 2, 3};
    try {
        at_of(three, 10);
    } catch (const std::out_of_range& e) {
        expect(strcmp(e.what(), "vector::_M_range_check: __n (which is 10) >= this->size() (which is 3)") == 0,
               "vector::at's out_of_range, formatted");
    }

    try {
        value_of(std::nullopt);
    } catch (const std::bad_optional_access&) {
        expect(true, "optional::value's bad_optional_access");
    }

    try {
        throw "text";
    } catch (const char* text) {
        expect(strcmp(text, "text") == 0, "a pointer caught as a pointer");
    }

    alarm_in(100, throwing_callback, nullptr);
    while (caught_in_handler == 0) sleep_us(50);
    expect(caught_in_handler == 42, "thrown and caught inside an interrupt handler");

    try {
        throw my::error{3};
    } catch (const my::error& e) {
        expect(e.code == 3 && std::uncaught_exceptions() == 0, "the program goes on after the handler's throw");
    }

    printf("throw caught 1 frame up: %lu instructions\n", static_cast<unsigned long>(instructions_of_throw(1)));
    printf("throw caught 10 frames up: %lu instructions\n", static_cast<unsigned long>(instructions_of_throw(10)));
    return failures;
}
