#include "startup/vfp.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr int NIBBLE_BITS = 4;
constexpr int WORD_BITS = 32;
constexpr uint32_t NIBBLE_MASK = 0xF;

// Appends to a buffer of fixed capacity; once something does not fit, the
// whole text is abandoned.
struct Text {
    char* out;
    size_t capacity;
    size_t length;
    bool fits;

    void put(char c)
    {
        if (length + 1 >= capacity) {  // room for c and the NUL
            fits = false;
            return;
        }
        out[length++] = c;
    }

    void put(const char* text)
    {
        while (*text) put(*text++);
    }

    // 0x and eight lower-case hex digits, as the rest of the fault line.
    void put_word(uint32_t value)
    {
        put("0x");
        for (int shift = WORD_BITS - NIBBLE_BITS; shift >= 0; shift -= NIBBLE_BITS)
            put(HEX_DIGITS[(value >> shift) & NIBBLE_MASK]);
    }
};

}  // namespace

size_t lubench_describe_vfp_bounce(const VfpExceptionState* state, char* out, size_t capacity)
{
    if (!state || !out) return 0;
    const bool ex = state->fpexc & FPEXC_EX;
    const bool dex = state->fpexc & FPEXC_DEX;
    if (!ex && !dex) return 0;

    // Composed in a scratch copy, so that out stays untouched when it is too small.
    constexpr size_t LONGEST = 80;
    char scratch[LONGEST];
    Text text{scratch, capacity < LONGEST ? capacity : LONGEST, 0, true};
    text.put(", VFP bounce (");
    text.put(ex && dex ? "EX+DEX" : ex ? "EX" : "DEX");
    text.put("): FPEXC ");
    text.put_word(state->fpexc);
    text.put(", FPINST ");
    text.put_word(state->fpinst);
    text.put(", FPINST2 ");
    text.put_word(state->fpinst2);
    if (!text.fits) return 0;
    for (size_t i = 0; i < text.length; ++i) out[i] = scratch[i];
    out[text.length] = '\0';
    return text.length;
}
