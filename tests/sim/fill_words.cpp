// The host's lubench_fill_words, for the framebuffer's host tests: the target's is
// assembly (drivers/fill_words.S), which the emulator tests cover.
#include <cstdint>

extern "C" void lubench_fill_words(std::uint32_t* p, std::uint32_t count, std::uint32_t value)
{
    for (std::uint32_t i = 0; i < count; ++i) p[i] = value;
}
