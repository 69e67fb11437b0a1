// How a run ends, one image per outcome (OUTCOME chooses it at compile time):
// main's status, exit's, and every panic. Each failing call is made from a
// function of its own, named by the test, so that the address in the PANIC
// line can be checked against the call instruction.
#include <assert.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/line_input.h"

#define OUTCOME_RETURN_0 0
#define OUTCOME_RETURN_3 1
#define OUTCOME_EXIT_7 2
#define OUTCOME_ABORT 3
#define OUTCOME_ASSERT 4
#define OUTCOME_NEW 5
#define OUTCOME_NEW_ARRAY 6
#define OUTCOME_NOTHROW_NEW 7
#define OUTCOME_DIVIDE_32 8
#define OUTCOME_UNSIGNED_DIVIDE_32 9
#define OUTCOME_MODULO_32 10
#define OUTCOME_DIVIDE_64 11
#define OUTCOME_UNSIGNED_DIVIDE_64 12
#define OUTCOME_PURE_VIRTUAL 13
#define OUTCOME_TERMINATE 14
#define OUTCOME_READ_LINES 15
#define OUTCOME_EXIT_256 16
#define OUTCOME_SIZED_DELETE 17
#define OUTCOME_THROW_AT 18
#define OUTCOME_THROW_LENGTH 19
#define OUTCOME_THROW_BAD_ALLOC 20
#define OUTCOME_THROW_FUNCTION 21
#define OUTCOME_THROW_OPTIONAL 22
#define OUTCOME_THROW_VARIANT 23
#define OUTCOME_TEXT_NULL_WRITE 24
#define OUTCOME_TEXT_PANIC 25
#define OUTCOME_TEXT_ABORT 26

// Zero and a size no heap can give, hidden from the optimiser.
volatile int32_t zero = 0;
volatile uint32_t huge_size = 0x4000'0000;  // 1 GiB, above the RAM of a Pi Zero

extern "C" {
[[gnu::noinline]] int32_t divide_32(int32_t a, int32_t b) { return a / b; }
[[gnu::noinline]] uint32_t unsigned_divide_32(uint32_t a, uint32_t b) { return a / b; }
[[gnu::noinline]] int32_t modulo_32(int32_t a, int32_t b) { return a % b; }
[[gnu::noinline]] int64_t divide_64(int64_t a, int64_t b) { return a / b; }
[[gnu::noinline]] uint64_t unsigned_divide_64(uint64_t a, uint64_t b) { return a / b; }
[[gnu::noinline]] void call_abort(void) { abort(); }
// The empty asm after each call keeps it a call (bl), not a tail branch, so
// that the panic's address lies in the named function.
[[gnu::noinline]] void* call_new(uint32_t size)
{
    void* p = ::operator new(size);
    asm volatile("" : "+r"(p));
    return p;
}
[[gnu::noinline]] void* call_new_array(uint32_t size)
{
    char* p = new char[size];
    asm volatile("" : "+r"(p));
    return p;
}
[[gnu::noinline]] void exit_deep(int status) { exit(status); }
// A null pointer the optimiser cannot see, and a store through it.
[[gnu::noinline]] void write_null(int value)
{
    int* p;
    asm volatile("mov %0, #0" : "=r"(p));
    *static_cast<volatile int*>(p) = value;
}
}

// Throws of the C++ library: the compiled ones (at, reserve, the allocator,
// std::function) and those in its headers (optional, variant). Each names
// its exception and message in the PANIC line.
[[gnu::noinline]] int throw_at(std::vector<int>& v) { return v.at(10); }
[[gnu::noinline]] void throw_length(std::vector<int>& v) { v.reserve(v.max_size() + 1); }
[[gnu::noinline]] int* throw_bad_alloc() { return std::allocator<int>().allocate(0x3000'0000); }
[[gnu::noinline]] int throw_function(std::function<int()>& f) { return f(); }
[[gnu::noinline]] int throw_optional(std::optional<int>& o) { return o.value(); }
[[gnu::noinline]] float throw_variant(std::variant<int, float>& v) { return std::get<float>(v); }

// A pure virtual function called while the base is being built: the derived
// part does not exist yet, so the call lands in __cxa_pure_virtual.
struct Shape {
    Shape() { describe(); }
    virtual ~Shape() = default;
    virtual int corners() const = 0;
    [[gnu::noinline]] void describe() const { printf("corners: %d\n", corners()); }
};
struct Square : Shape {
    int corners() const override { return 4; }
};

namespace {

// Three lines, ended by CR, CR LF and LF: each must arrive as one line
// ending in a single LF. Echo on for the first, off after it.
int read_lines()
{
    const char* const expected[] = {"hello\n", "world\n", "again\n"};
    char line[32];
    int wrong = 0;
    for (int i = 0; i < 3; ++i) {
        if (!fgets(line, sizeof line, stdin)) return 2;
        printf("got %s", line);
        for (int c = 0; line[c] != '\0' || expected[i][c] != '\0'; ++c)
            if (line[c] != expected[i][c]) ++wrong;
        if (i == 0) setInputEcho(0);
    }
    return wrong == 0 ? 0 : 1;
}

// Blocks of 16 MiB, each allocated and deleted in turn, 16 times over in
// every sized form of delete: far more than the heap holds (about 98 MiB),
// so a delete that freed nothing would end in an out-of-memory panic.
constexpr uint32_t BLOCK_BYTES = 16 * 1024 * 1024;
constexpr int ROUNDS = 16;
constexpr std::align_val_t BLOCK_ALIGNMENT{64};
struct Block {
    char bytes[BLOCK_BYTES];
};

int sized_deletes()
{
    std::allocator<char> allocator;
    for (int i = 0; i < ROUNDS; ++i) {
        Block* block = new Block;  // a complete type: delete passes its size
        asm volatile("" : "+r"(block));
        delete block;
        void* array = ::operator new[](BLOCK_BYTES);
        ::operator delete[](array, BLOCK_BYTES);
        void* aligned = ::operator new(BLOCK_BYTES, BLOCK_ALIGNMENT);
        ::operator delete(aligned, BLOCK_BYTES, BLOCK_ALIGNMENT);
        void* aligned_array = ::operator new[](BLOCK_BYTES, BLOCK_ALIGNMENT);
        ::operator delete[](aligned_array, BLOCK_BYTES, BLOCK_ALIGNMENT);
        char* bytes = allocator.allocate(BLOCK_BYTES);  // as the containers do
        allocator.deallocate(bytes, BLOCK_BYTES);
    }
    printf("sized delete: freed\n");
    return 0;
}

}  // namespace

int main()
{
    printf("outcome %d\n", OUTCOME);
    switch (OUTCOME) {
    case OUTCOME_RETURN_0:
        return 0;
    case OUTCOME_RETURN_3:
        return 3;
    case OUTCOME_EXIT_7:
        exit_deep(7);
        break;
    case OUTCOME_ABORT:
        call_abort();
        break;
    case OUTCOME_ASSERT:
        assert(zero == 1);
        break;
    case OUTCOME_NEW:
        printf("%p\n", call_new(huge_size));
        break;
    case OUTCOME_NEW_ARRAY:
        printf("%p\n", call_new_array(huge_size));
        break;
    case OUTCOME_NOTHROW_NEW: {
        // Out of memory, the nothrow forms give null and the program goes on.
        char* one = new (std::nothrow) char[huge_size];
        char* other = static_cast<char*>(::operator new(huge_size, std::nothrow));
        char* some = new (std::nothrow) char[16];
        const bool right = one == nullptr && other == nullptr && some != nullptr;
        delete[] some;
        printf("nothrow: %s\n", right ? "null" : "not null");
        return right ? 0 : 1;
    }
    case OUTCOME_DIVIDE_32:
        printf("%ld\n", static_cast<long>(divide_32(7, zero)));
        break;
    case OUTCOME_UNSIGNED_DIVIDE_32:
        printf("%lu\n", static_cast<unsigned long>(unsigned_divide_32(7, zero)));
        break;
    case OUTCOME_MODULO_32:
        printf("%ld\n", static_cast<long>(modulo_32(7, zero)));
        break;
    case OUTCOME_DIVIDE_64:
        printf("%lld\n", static_cast<long long>(divide_64(7, zero)));
        break;
    case OUTCOME_UNSIGNED_DIVIDE_64:
        printf("%llu\n", static_cast<unsigned long long>(unsigned_divide_64(7, zero)));
        break;
    case OUTCOME_PURE_VIRTUAL: {
        Square square;
        return square.corners() == 4 ? 0 : 1;
    }
    case OUTCOME_TERMINATE:
        std::terminate();
    case OUTCOME_READ_LINES:
        return read_lines();
    case OUTCOME_EXIT_256:
        exit_deep(256);  // more than the host's 8 bits: 255, never 0
        break;
    case OUTCOME_SIZED_DELETE:
        return sized_deletes();
    case OUTCOME_THROW_AT: {
        std::vector<int> v(3);
        return throw_at(v);
    }
    case OUTCOME_THROW_LENGTH: {
        std::vector<int> v;
        throw_length(v);
        break;
    }
    case OUTCOME_THROW_BAD_ALLOC:
        printf("%p\n", static_cast<void*>(throw_bad_alloc()));
        break;
    case OUTCOME_THROW_FUNCTION: {
        std::function<int()> empty;
        return throw_function(empty);
    }
    case OUTCOME_THROW_OPTIONAL: {
        std::optional<int> none;
        return throw_optional(none);
    }
    case OUTCOME_THROW_VARIANT: {
        std::variant<int, float> v = 1;
        return static_cast<int>(throw_variant(v));
    }
    // Text without a line feed, then the failure: the text stays, ended by
    // a line feed of the report's, before the FAULT or PANIC line.
    case OUTCOME_TEXT_NULL_WRITE:
        printf("no newline...");
        write_null(1);
        break;
    case OUTCOME_TEXT_PANIC:
        printf("dividing...");
        printf("%ld\n", static_cast<long>(divide_32(7, zero)));
        break;
    case OUTCOME_TEXT_ABORT:
        fputs("aborting...", stderr);
        call_abort();
        break;
    default:
        break;
    }
    printf("still running\n");
    return 0;
}
