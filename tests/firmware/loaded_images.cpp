// Images the emulator tests send through the serial loader, one per
// LOADED_* value: a greeting with a status of its own, 200 KB of constants
// that must arrive intact, and a reset of the board.
#include <stdint.h>
#include <stdio.h>

#include <array>

#include "drivers/watchdog.h"

#define LOADED_HELLO 1
#define LOADED_DIGEST 2
#define LOADED_RESET 3

#if LOADED == LOADED_HELLO

int main()
{
    printf("hello from a loaded image\n");
    return 3;
}

#elif LOADED == LOADED_DIGEST

namespace {

constexpr size_t WORDS = 40960;  // 163,840 bytes: the image is about 200 KB

// A different word at every place (xorshift32), so that a byte lost,
// repeated or moved anywhere changes the digest.
constexpr std::array<uint32_t, WORDS> make_table()
{
    std::array<uint32_t, WORDS> table{};
    uint32_t x = 0x2545F491u;
    for (auto& w : table) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        w = x;
    }
    return table;
}

constexpr std::array<uint32_t, WORDS> TABLE = make_table();

// FNV-1a over the words, their order included.
constexpr uint32_t digest(const uint32_t* words, size_t n)
{
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; ++i) h = (h ^ words[i]) * 0x01000193u;
    return h;
}

constexpr uint32_t EXPECTED = digest(TABLE.data(), WORDS);

}  // namespace

int main()
{
    // Read the table as loaded: the compiler may not fold it into EXPECTED.
    const uint32_t* words = TABLE.data();
    asm volatile("" : "+r"(words));
    const uint32_t got = digest(words, WORDS);
    printf("digest 0x%08lx over %u bytes: %s\n", static_cast<unsigned long>(got),
           static_cast<unsigned>(sizeof TABLE), got == EXPECTED ? "intact" : "DAMAGED");
    return got == EXPECTED ? 0 : 1;
}

#elif LOADED == LOADED_RESET

int main()
{
    printf("resetting the board\n");
    fflush(stdout);
    board_reboot();
}

#endif
