// The fault report's words for a VFP bounce (startup/vfp_bounce.cpp): which
// FPEXC states are bounces, the exact text, and buffers that are too small.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "startup/vfp.h"

namespace {

// The texts in CASES print this word and FPINST2 in lower-case hex, so a change to either constant
// has to be made in each of those strings too.
constexpr uint32_t FPINST = 0xEE30'0B01;   // vadd.f64 d0, d0, d1
constexpr uint32_t FPINST2 = 0xEE21'0B02;  // vmul.f64 d0, d1, d2

struct Case {
    uint32_t fpexc;
    const char* text;  // empty: not a bounce
};

// The test for small buffers takes entry 4 by its index, so that position has to stay a bounce.
// Each FPEXC in the texts is the sum of the bits on its left: EX, EN, FP2V and 1 give 0x80000000 +
// 0x40000000 + 0x10000000 + 1 = 0xd0000001.
constexpr Case CASES[] = {
    {0, ""},
    {FPEXC_EN, ""},
    {FPEXC_EN | FPEXC_FP2V, ""},
    {0x0FFF'FFFF, ""},  // every bit below FP2V
    {FPEXC_EX | FPEXC_EN,
     ", VFP bounce (EX): FPEXC 0xc0000000, FPINST 0xee300b01, FPINST2 0xee210b02"},
    {FPEXC_EX | FPEXC_EN | FPEXC_FP2V | 0x1,
     ", VFP bounce (EX): FPEXC 0xd0000001, FPINST 0xee300b01, FPINST2 0xee210b02"},
    {FPEXC_DEX | FPEXC_EN,
     ", VFP bounce (DEX): FPEXC 0x60000000, FPINST 0xee300b01, FPINST2 0xee210b02"},
    {FPEXC_EX | FPEXC_DEX,
     ", VFP bounce (EX+DEX): FPEXC 0xa0000000, FPINST 0xee300b01, FPINST2 0xee210b02"},
    {FPEXC_EX, ", VFP bounce (EX): FPEXC 0x80000000, FPINST 0xee300b01, FPINST2 0xee210b02"},
};

// This character occurs in none of the expected texts, so a byte that still holds it was not
// written.
constexpr char UNTOUCHED = '#';

TEST(VfpBounce, OnlyExOrDexMakesABounceAndTheTextNamesTheCauseAndAllThreeRegisters)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.fpexc);
        const VfpExceptionState state{c.fpexc, FPINST, FPINST2};
        char out[128];
        std::memset(out, UNTOUCHED, sizeof out);
        const size_t n = lubench_describe_vfp_bounce(&state, out, sizeof out);
        EXPECT_EQ(n, std::strlen(c.text));
        if (*c.text)
            EXPECT_EQ(std::string(out, n + 1), std::string(c.text, n + 1)) << "with its NUL";
        else
            EXPECT_EQ(out[0], UNTOUCHED) << "no bounce writes nothing";
    }
}

TEST(VfpBounce, ABufferTooSmallForTextAndNulIsLeftUntouched)
{
    const Case& bounce = CASES[4];
    const VfpExceptionState state{bounce.fpexc, FPINST, FPINST2};
    const size_t length = std::strlen(bounce.text);
    // The last capacity equals the length of the text, which is one byte short because the NUL
    // needs a place as well.
    for (size_t capacity : {size_t{0}, size_t{1}, size_t{20}, length}) {
        SCOPED_TRACE(capacity);
        char out[128];
        std::memset(out, UNTOUCHED, sizeof out);
        EXPECT_EQ(lubench_describe_vfp_bounce(&state, out, capacity), 0u);
        // The whole array is looked at, so a text cut off at the capacity would fail here even
        // though the returned count is 0.
        for (char c : out) ASSERT_EQ(c, UNTOUCHED);
    }
    char exact[128];
    EXPECT_EQ(lubench_describe_vfp_bounce(&state, exact, length + 1), length) << "text and NUL fit exactly";
    EXPECT_STREQ(exact, bounce.text);
}

TEST(VfpBounce, NullArgumentsGiveNothing)
{
    const VfpExceptionState state{FPEXC_EX, FPINST, FPINST2};
    char out[128];
    std::memset(out, UNTOUCHED, sizeof out);
    EXPECT_EQ(lubench_describe_vfp_bounce(nullptr, out, sizeof out), 0u);
    EXPECT_EQ(out[0], UNTOUCHED);
    // The size passed stays non-zero, so only the null pointer can be the reason for the 0.
    EXPECT_EQ(lubench_describe_vfp_bounce(&state, nullptr, sizeof out), 0u);
}

}  // namespace
