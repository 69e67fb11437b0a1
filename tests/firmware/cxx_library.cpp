// Ordinary C++ on the library, as a user writes it: every form of new and
// delete, the standard containers and smart pointers, std::function and
// <algorithm>, a function-local static, virtual calls through a pure
// virtual base, snprintf, atomics (inline ARMv6 ldrex/strex), ARMv6
// instructions in C++ and in an assembler file, main's arguments,
// getentropy, and the VFP in RunFast mode. Each line printed is checked.
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

extern "C" uint32_t swap_halves(uint32_t value);        // armv6.S: rev, ror
extern "C" uint32_t exclusive_add(uint32_t* word, uint32_t n);  // armv6.S: ldrex/strex

namespace {

int made;  // instances of Counted alive

struct Counted {
    int value;
    explicit Counted(int v) : value(v) { ++made; }
    ~Counted() { --made; }
};

struct alignas(64) Wide {
    char bytes[64];
};

struct Shape {
    virtual ~Shape() = default;
    virtual int corners() const = 0;
};
struct Triangle final : Shape {
    int corners() const override { return 3; }
};
struct Square final : Shape {
    int corners() const override { return 4; }
};

int calls_of_first;
int first()
{
    ++calls_of_first;
    return 42;
}

int cached()
{
    static const int value = first();
    return value;
}

// Opaque to the optimiser, so that the VFP computes at run time.
double opaque(double x)
{
    asm volatile("" : "+w"(x));
    return x;
}

uint64_t bits_of(double x)
{
    uint64_t b;
    memcpy(&b, &x, sizeof b);
    return b;
}

void new_and_delete()
{
    int* one = new int(7);
    int* many = new int[5]{1, 2, 3, 4, 5};
    Counted* c = new Counted(3);
    Wide* wide = new Wide;
    int* quiet = new (std::nothrow) int(9);
    alignas(Counted) unsigned char storage[sizeof(Counted)];
    Counted* placed = new (storage) Counted(4);
    printf("new %d %d %d %d aligned %d made %d\n", *one, many[4], c->value, *quiet,
           reinterpret_cast<uintptr_t>(wide) % alignof(Wide) == 0, made);
    placed->~Counted();
    delete one;
    delete[] many;
    delete c;
    delete wide;
    delete quiet;
    printf("deleted made %d\n", made);
}

void containers()
{
    std::vector<int> v;
    for (int i = 0; i < 100; ++i) v.push_back((i * 37) % 100);
    std::sort(v.begin(), v.end());
    const bool sorted = std::is_sorted(v.begin(), v.end());
    const auto odd = std::count_if(v.begin(), v.end(), [](int x) { return x % 2; });
    std::string s = "lu";
    s += "bench";
    s.append(3, '!');
    std::map<std::string, int> m{{"one", 1}, {"two", 2}};
    m["three"] = 3;
    std::string keys;
    for (const auto& [k, value] : m) keys += k + "=" + std::to_string(value) + " ";
    printf("vector %u sorted %d front %d back %d odd %d\n", static_cast<unsigned>(v.size()), sorted, v.front(),
           v.back(), static_cast<int>(odd));
    printf("string %s size %u\n", s.c_str(), static_cast<unsigned>(s.size()));
    printf("map %s\n", keys.c_str());
}

void pointers_and_functions()
{
    std::unique_ptr<Shape> t = std::make_unique<Triangle>();
    std::shared_ptr<Shape> q = std::make_shared<Square>();
    long before = q.use_count();
    {
        std::shared_ptr<Shape> copy = q;
        before = before * 10 + copy.use_count();
    }
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.push_back(std::move(t));
    shapes.push_back(std::make_unique<Square>());
    int corners = 0;
    for (const auto& shape : shapes) corners += shape->corners();
    std::function<int(int)> twice = [](int x) { return 2 * x; };
    int base = 5;
    std::function<int(int)> plus = [base](int x) { return x + base; };
    printf("shared %ld now %ld corners %d function %d %d\n", before, q.use_count(), corners, twice(21),
           plus(1));
    printf("static %d %d first called %d\n", cached(), cached(), calls_of_first);
}

// Not inlined, so that the test finds its instructions by name.
__attribute__((noinline)) void atomics()
{
    std::atomic<int> counter{0};
    for (int i = 0; i < 10; ++i) counter.fetch_add(3);
    int expected = 30;
    const bool swapped = counter.compare_exchange_strong(expected, 31);
    std::atomic<bool> flag{false};
    const bool was = flag.exchange(true);
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    const bool first_set = lock.test_and_set();
    const bool second_set = lock.test_and_set();
    lock.clear();
    std::atomic<uint8_t> byte{250};
    byte.fetch_add(10);
    std::atomic<uint64_t> wide{1};
    wide.fetch_add(0xFFFFFFFFu);
    printf("atomic %d %d %d %d %d %d %u %llu lock-free %d\n", counter.load(), swapped, was, flag.load(),
           first_set, second_set, static_cast<unsigned>(byte.load()),
           static_cast<unsigned long long>(wide.load()), std::atomic<int>::is_always_lock_free);
}

void armv6()
{
    uint32_t cpsr;
    asm volatile("cpsid if\n\tmrs %0, cpsr" : "=r"(cpsr) : : "memory");
    uint32_t word = 40;
    const uint32_t old = exclusive_add(&word, 2);
    uint32_t reversed;
    asm("rev %0, %1" : "=r"(reversed) : "r"(0x11223344u));
    printf("armv6 masked %d rev %08lx halves %08lx exclusive %lu %lu\n", (cpsr & 0xC0u) == 0xC0u,
           static_cast<unsigned long>(reversed), static_cast<unsigned long>(swap_halves(0x11223344u)),
           static_cast<unsigned long>(old), static_cast<unsigned long>(word));
}

void runfast()
{
    const double subnormal = opaque(1e-310);
    const double product = opaque(subnormal * opaque(1.0));
    const double quiet_nan_with_payload = opaque(__builtin_nan("0x1234"));
    const double sum = opaque(quiet_nan_with_payload + opaque(1.0));
    printf("runfast subnormal %s nan %016llx\n", product == 0.0 ? "flushed" : "kept",
           static_cast<unsigned long long>(bits_of(sum)));
}

}  // namespace

int main(int argc, char** argv)
{
    printf("C++ library\n");
    printf("argc %d argv[0] %s\n", argc, argv[argc] == nullptr ? "null" : "set");
    new_and_delete();
    containers();
    pointers_and_functions();
    atomics();
    armv6();
    char text[40];
    const int n = snprintf(text, sizeof text, "%5.2f|%-4d|%s|%lld", 3.14159, 42, "ok", -1234567890123LL);
    printf("snprintf %d %s\n", n, text);
    unsigned char seed[256 + 1];
    const int got = getentropy(seed, sizeof seed - 1);
    errno = 0;
    const int too_much = getentropy(seed, sizeof seed);
    printf("getentropy %d, 257 bytes %d %s\n", got, too_much, errno == EIO ? "EIO" : "?");
    // Lengths that are not whole words: nothing beyond the bytes asked
    // changes (a guard of 0xA5 on each side).
    constexpr unsigned char GUARD = 0xA5;
    int kept = 0, succeeded = 0;
    for (size_t length = 1; length <= 7; ++length) {
        unsigned char buffer[16];
        memset(buffer, GUARD, sizeof buffer);
        if (getentropy(buffer + 4, length) == 0) ++succeeded;
        for (size_t i = 0; i < sizeof buffer; ++i)
            if ((i < 4 || i >= 4 + length) && buffer[i] == GUARD) ++kept;
    }
    printf("getentropy 1-7 bytes: %d of 7 calls, %d of 84 guard bytes kept\n", succeeded, kept);
    // errno as the C library sets it, read by this unit's code (through
    // TPIDRURO) where the library's own reads its thread pointer variable.
    errno = 0;
    const long big = strtol("99999999999999999999", nullptr, 10);
    const int overflow = errno;
    errno = 0;
    printf("strtol overflow %s errno %s\n", big == LONG_MAX ? "LONG_MAX" : "?", overflow == ERANGE ? "ERANGE" : "?");
    runfast();
    printf("done\n");
    return 0;
}
