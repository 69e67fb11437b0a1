// The VFP11 bounce support code (startup/vfp_support.cpp) against the host's
// IEEE arithmetic (x86-64 SSE: round to nearest, no flush to zero): every
// instruction class the VFP11 bounces, on subnormal, boundary, infinite and
// NaN operands, the cumulative flags, short vectors with FPINST2, and the
// bounces it leaves to the FAULT report. The soft-float routines it calls
// are host stand-ins here (tests/sim/soft_float_standin.cpp); what this
// proves is the decoding, the special cases, the flags and the registers.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cstring>
#include <cmath>
#include <functional>
#include <vector>

#include "startup/vfp.h"

namespace {

// FPEXC of an EX bounce of one scalar instruction (VECITR 7: none after it).
constexpr uint32_t EX = FPEXC_EN | FPEXC_EX | (7u << FPEXC_VECITR_SHIFT);
// In a DEX bounce the instruction is taken from the third argument of lubench_complete_vfp_bounce,
// the trigger, and not from FPINST.
constexpr uint32_t DEX = FPEXC_EN | FPEXC_DEX;
// The five cumulative exception bits, which completing an instruction may add to FPSCR. The
// short-vector test masks them out to see that the rest of FPSCR is unchanged.
constexpr uint32_t FLAGS = FPSCR_IOC | FPSCR_DZC | FPSCR_OFC | FPSCR_UFC | FPSCR_IXC;
constexpr uint32_t NZCV_MASK = 0xF000'0000;

// ---- The host's results ----------------------------------------------------

uint32_t host_flags()
{
    // The host's own underflow flag is not translated, because its rule for tininess differs;
    // host() works out UFC by itself.
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    return (raised & FE_INVALID ? FPSCR_IOC : 0) | (raised & FE_DIVBYZERO ? FPSCR_DZC : 0) |
           (raised & FE_OVERFLOW ? FPSCR_OFC : 0) | (raised & FE_INEXACT ? FPSCR_IXC : 0);
}

// One operation on the host, with its flags as the VFP sets them: SSE
// detects tininess after rounding, the VFP before, so underflow is taken as
// inexact with the value rounded towards zero below the smallest normal.
template <class T>
T host(const std::function<T()>& op, uint32_t& flags)
{
    // Flags left over from earlier arithmetic, the test's own included, would otherwise be counted
    // for this operation.
    std::feclearexcept(FE_ALL_EXCEPT);
    const T r = op();
    const uint32_t raised = host_flags();
    // The flags are added and not assigned, so a multiply-accumulate can pass the same variable
    // through its product and then its sum.
    flags |= raised;
    // An exact result raises no underflow however small it is: 0.5 * DBL_MIN is subnormal but
    // exact, and the second run is skipped.
    if (raised & FPSCR_IXC) {
        // The operation has to run again under the other rounding mode, since the rounded result
        // no longer shows on which side of the smallest normal the exact one lay. Nearest must be
        // restored before returning, as all later host results depend on it.
        std::fesetround(FE_TOWARDZERO);
        const T towards_zero = op();
        std::fesetround(FE_TONEAREST);
        if (std::fabs(towards_zero) < std::numeric_limits<T>::min()) flags |= FPSCR_UFC;
    }
    return r;
}

// The volatile read keeps the compiler from computing an operation in advance or reusing its first
// result, so that each run in host() really raises its flags and follows the rounding mode set at
// that moment.
template <class T>
T opaque(T v)
{
    volatile T x = v;
    return x;
}

// ---- Register files ----------------------------------------------------------

struct Registers : VfpRegisterFile {
    Registers()
    {
        // The registers start as 0x11111111 to 0xFFFFFFFF, never zero, so a stray write of zero
        // shows up in a comparison. The factor stays at 15 or below, which keeps the product
        // within 32 bits; s15 therefore starts again with the value of s0.
        for (int i = 0; i < 32; ++i) s[i] = 0x1111'1111u * uint32_t(i % 15 + 1);
        fpscr = 0;
    }
    // Double register k shares its storage with s[2k], the low word, and s[2k + 1], the high word.
    // d3 is s6 and s7, so writing s7 also changes d3.
    uint64_t d(int k) const { return uint64_t(s[2 * k]) | uint64_t(s[2 * k + 1]) << 32; }
    void set_d(int k, uint64_t v)
    {
        s[2 * k] = uint32_t(v);
        s[2 * k + 1] = uint32_t(v >> 32);
    }
    template <class T>
    void put(int reg, T v)
    {
        // The type decides what the number means: a double goes to d(reg), a float to s[reg]. The
        // bits are copied as they are, so a negative zero or a subnormal arrives unchanged.
        if constexpr (sizeof(T) == 8) set_d(reg, std::bit_cast<uint64_t>(v));
        else s[reg] = std::bit_cast<uint32_t>(v);
    }
    template <class T>
    T get(int reg) const
    {
        if constexpr (sizeof(T) == 8) return std::bit_cast<double>(d(reg));
        else return std::bit_cast<float>(s[reg]);
    }
};

// Comparing bytes tells +0 from -0 and one NaN from another, which == on floating-point values
// would not. FPSCR is part of what is compared, so callers first make it equal when only the
// registers matter.
bool same(const VfpRegisterFile& a, const VfpRegisterFile& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Completes one EX bounce of word; the result must be a completion.
Registers bounce(Registers r, uint32_t word, uint32_t fpexc = EX, uint32_t fpinst2 = 0)
{
    // The word goes into FPINST and the trigger is 0, which suits EX bounces only. The registers
    // come in by value, so the caller's set remains as the state before the bounce.
    const VfpExceptionState state{fpexc, word, fpinst2};
    // This has to be an EXPECT, since GoogleTest's fatal assertions cannot be used in a function
    // that returns a value. After a failure the caller goes on with whatever the call left in r.
    EXPECT_EQ(lubench_complete_vfp_bounce(&r, &state, 0), 1) << std::hex << word;
    return r;
}

// ---- Operands ------------------------------------------------------------------

const std::vector<double> DOUBLES = {
    0.0, -0.0, 1.0, -1.0, 1.0 / 3, 3.0, -7.5,
    5e-324, -5e-324,                                   // the smallest subnormal
    std::bit_cast<double>(uint64_t{0x000F'FFFF'FFFF'FFFF}),       // the largest subnormal
    std::bit_cast<double>(uint64_t{0x0008'0000'0000'0001}), -1.5e-310,
    DBL_MIN, -DBL_MIN, DBL_MIN * 1.5,
    std::bit_cast<double>(uint64_t{0x3FEF'FFFF'FFFF'FFFF}),       // 1 - 2^-53: times DBL_MIN rounds up to it
    1.4916681462400413e-154,                           // about sqrt(DBL_MIN): products land below it
    1e-300, 1e300, DBL_MAX, -DBL_MAX, HUGE_VAL, -HUGE_VAL,
};

// The same kinds of value as in DOUBLES, at the limits of single precision: 1e-45f is the smallest
// subnormal and 0x3F7FFFFF is 1 - 2^-24. Squaring 1e-30f falls below the smallest subnormal, and
// squaring 1e30f overflows.
const std::vector<float> FLOATS = {
    0.0f, -0.0f, 1.0f, -1.0f, 1.0f / 3, 3.0f, -7.5f,
    1e-45f, -1e-45f, std::bit_cast<float>(uint32_t{0x007F'FFFF}), std::bit_cast<float>(uint32_t{0x0040'0001}), -1.5e-39f,
    FLT_MIN, -FLT_MIN, FLT_MIN * 1.5f,
    std::bit_cast<float>(uint32_t{0x3F7F'FFFF}),
    1.0842022e-19f,  // about sqrt(FLT_MIN)
    1e-30f, 1e30f, FLT_MAX, -FLT_MAX, HUGE_VALF, -HUGE_VALF,
};

// Lets sweep() be written once for both formats; a type of eight bytes gets the doubles and the
// other the floats.
template <class T>
const std::vector<T>& operands()
{
    if constexpr (sizeof(T) == 8) return DOUBLES;
    else return FLOATS;
}

// ---- Arithmetic, instruction by instruction --------------------------------------

enum class Kind { Add, Sub, Mul, Nmul, Div, Mla, Mls, Nmla, Nmls, Sqrt, Abs, Neg, Cpy };

// The register numbers are fixed inside the word, so the d, n and m that sweep() is given have to
// be the same ones or it would fill and read the wrong registers.
struct Arithmetic {
    const char* name;
    uint32_t word;  // d: d3 or s7, n: d1 or s9, m: d2 or s2
    Kind kind;
};

// Bit 6 of the word separates the members of a pair, as in 0x02 for vadd and 0x42 for vsub. For
// the negated accumulates it runs the other way: vnmla has the bit set and vnmls has it clear.
constexpr Arithmetic DOUBLE_ARITHMETIC[] = {
    {"vadd.f64", 0xEE31'3B02, Kind::Add},   {"vsub.f64", 0xEE31'3B42, Kind::Sub},
    {"vmul.f64", 0xEE21'3B02, Kind::Mul},   {"vnmul.f64", 0xEE21'3B42, Kind::Nmul},
    {"vdiv.f64", 0xEE81'3B02, Kind::Div},   {"vmla.f64", 0xEE01'3B02, Kind::Mla},
    {"vmls.f64", 0xEE01'3B42, Kind::Mls},   {"vnmla.f64", 0xEE11'3B42, Kind::Nmla},
    {"vnmls.f64", 0xEE11'3B02, Kind::Nmls}, {"vsqrt.f64", 0xEEB1'3BC2, Kind::Sqrt},
    {"vabs.f64", 0xEEB0'3BC2, Kind::Abs},   {"vneg.f64", 0xEEB1'3B42, Kind::Neg},
    {"vmov.f64", 0xEEB0'3B42, Kind::Cpy},
};
// A single register number is split into a four-bit field and one extra low bit, so s7 is field 3
// with its extra bit set. That is why these words differ from the double ones in more than the
// precision field.
constexpr Arithmetic SINGLE_ARITHMETIC[] = {
    {"vadd.f32", 0xEE74'3A81, Kind::Add},   {"vsub.f32", 0xEE74'3AC1, Kind::Sub},
    {"vmul.f32", 0xEE64'3A81, Kind::Mul},   {"vnmul.f32", 0xEE64'3AC1, Kind::Nmul},
    {"vdiv.f32", 0xEEC4'3A81, Kind::Div},   {"vmla.f32", 0xEE44'3A81, Kind::Mla},
    {"vmls.f32", 0xEE44'3AC1, Kind::Mls},   {"vnmla.f32", 0xEE54'3AC1, Kind::Nmla},
    {"vnmls.f32", 0xEE54'3A81, Kind::Nmls}, {"vsqrt.f32", 0xEEF1'3AC1, Kind::Sqrt},
    {"vabs.f32", 0xEEF0'3AC1, Kind::Abs},   {"vneg.f32", 0xEEF1'3A41, Kind::Neg},
    {"vmov.f32", 0xEEF0'3A41, Kind::Cpy},
};

// What the instruction gives on the host: d = acc, n = a, m = b. The
// multiply-accumulates round the product, then the sum (VFPv2, not fused).
template <class T>
T expected(Kind kind, T acc, T a, T b, uint32_t& flags)
{
    // Binds each step to the caller's flags, so that a case with two roundings collects the flags
    // of both.
    auto op = [&](auto f) { return host<T>(f, flags); };
    auto product = [&] { return op([&] { return opaque(a) * opaque(b); }); };
    switch (kind) {
    case Kind::Add: return op([&] { return opaque(a) + opaque(b); });
    case Kind::Sub: return op([&] { return opaque(a) - opaque(b); });
    case Kind::Mul: return product();
    // The product is rounded first and its sign changed afterwards, outside host(), so the
    // negation also flips the sign of a zero and adds no flag.
    case Kind::Nmul: return -product();
    case Kind::Div: return op([&] { return opaque(a) / opaque(b); });
    // The product is stored as a T before the addition, which gives the two separate roundings and
    // keeps the compiler from fusing them into one.
    case Kind::Mla: { const T p = product(); return op([&] { return opaque(acc) + opaque(p); }); }
    case Kind::Mls: { const T p = product(); return op([&] { return opaque(acc) - opaque(p); }); }
    // Both terms are negated before the sum, which differs from negating the sum when they cancel:
    // with acc 1 and product -1, -1 - (-1) is +0, while -(1 + -1) would be -0.
    case Kind::Nmla: { const T p = product(); return op([&] { return -opaque(acc) - opaque(p); }); }
    case Kind::Nmls: { const T p = product(); return op([&] { return -opaque(acc) + opaque(p); }); }
    case Kind::Sqrt: return op([&] { return std::sqrt(opaque(b)); });
    // This and the next two only change or copy the sign bit, so they bypass op and leave the
    // flags at zero, even for a subnormal.
    case Kind::Abs: return std::fabs(b);
    case Kind::Neg: return -b;
    case Kind::Cpy: return b;
    }
    // Each Kind returns in the switch above, so this line only gives the function a value on the
    // path after it.
    return 0;
}

// Every pair of operands (and, for the accumulating forms, three
// accumulators), each instruction: the destination's bits and FPSCR's flags
// as the host computes them; NaN results (0 * inf, inf - inf, sqrt(-1)) only
// as NaN here: their bits are the VFP's own, checked in the NaN cases below.
template <class T, size_t N>
void sweep(const Arithmetic (&table)[N], int d, int n, int m)
{
    using Word = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    const std::vector<T>& values = operands<T>();
    // Adding to 1 swallows tiny products and makes the sum inexact, while the two accumulators at
    // the subnormal edge let sums land on either side of the smallest normal.
    const T accumulators[] = {T(1), -std::numeric_limits<T>::denorm_min(), std::numeric_limits<T>::min()};
    int checked = 0;
    for (const Arithmetic& instruction : table) {
        SCOPED_TRACE(instruction.name);
        for (T a : values)
            for (T b : values)
                for (T acc : accumulators) {
                    // A fresh set for each combination, so neither a result nor a flag carries
                    // over from the one before.
                    Registers before;
                    before.put(n, a);
                    before.put(m, b);
                    before.put(d, acc);
                    before.fpscr = 0x0000'0000;
                    uint32_t flags = 0;
                    const T want = expected<T>(instruction.kind, acc, a, b, flags);
                    const Registers after = bounce(before, instruction.word);
                    const T got = after.get<T>(d);
                    // A NaN needs this branch of its own because its bits may differ between host
                    // and VFP. Its flags are still compared exactly below.
                    if (std::isnan(want)) {
                        ASSERT_TRUE(std::isnan(got)) << a << " " << b << " " << acc;
                    } else {
                        // The bits are compared because == would accept +0 where -0 is wanted.
                        ASSERT_EQ(std::bit_cast<Word>(got), std::bit_cast<Word>(want))
                            << std::hexfloat << a << " " << b << " acc " << acc << " got " << got << " want " << want;
                    }
                    // FPSCR began as zero, so this also proves that no bit outside the cumulative
                    // flags was set, such as a condition flag.
                    ASSERT_EQ(after.fpscr, flags) << std::hexfloat << a << " " << b << " acc " << acc;
                    // The destination and FPSCR are put back to their old values in a copy; if the
                    // copy then equals the set from before, no other register was written.
                    Registers rest = after;  // nothing else changed
                    rest.put(d, acc);
                    rest.fpscr = 0;
                    ASSERT_TRUE(same(rest, before));
                    ++checked;
                }
    }
    // Fails if a table or operand list were empty and the loops had checked nothing. With 13
    // instructions, 23 values for each operand and 3 accumulators the count is 20,631.
    EXPECT_GT(checked, 0);
}

// The numbers 3, 1 and 2 are the d, n and m encoded in the words of DOUBLE_ARITHMETIC.
TEST(VfpSupport, DoubleArithmeticMatchesTheHostWithItsFlags) { sweep<double>(DOUBLE_ARITHMETIC, 3, 1, 2); }

// In this format the destination s7, the operand s9 and the operand s2 share no double register,
// so filling one cannot disturb another.
TEST(VfpSupport, SingleArithmeticMatchesTheHostWithItsFlags) { sweep<float>(SINGLE_ARITHMETIC, 7, 9, 2); }

// Underflow is tiny before rounding: 1 - 2^-53 times DBL_MIN is below
// DBL_MIN by half a subnormal step and rounds up to it, inexact and tiny;
// SSE calls that no underflow. The sweep covers it; this names it.
TEST(VfpSupport, AProductRoundedUpToTheSmallestNormalUnderflows)
{
    Registers r;
    r.put(1, std::bit_cast<double>(uint64_t{0x3FEF'FFFF'FFFF'FFFF}));
    r.put(2, DBL_MIN);
    const Registers after = bounce(r, 0xEE21'3B02);  // vmul.f64 d3, d1, d2
    // The exact product is 2^-1022 - 2^-1075, halfway between the largest subnormal and DBL_MIN.
    // The tie goes to the even one, which is DBL_MIN.
    EXPECT_EQ(after.d(3), std::bit_cast<uint64_t>(DBL_MIN));
    EXPECT_EQ(after.fpscr, FPSCR_UFC | FPSCR_IXC);
    r.put(1, 0.5);  // exactly DBL_MIN / 2: a subnormal, exact, no flag
    EXPECT_EQ(bounce(r, 0xEE21'3B02).fpscr, 0u);
}

// The square root is the support code's own: correctly rounded for random
// operands of every exponent, subnormal ones among them, in both formats.
TEST(VfpSupport, SquareRootsAreCorrectlyRoundedForRandomOperands)
{
    // A fixed start makes each run test the same operands. It must not be zero, because the shifts
    // and exclusive-ors of next() would then return zero for ever.
    uint64_t state = 0x9E37'79B9'7F4A'7C15;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 100'000; ++i) {
        // The sign bit is cleared, since a negative operand would give only the invalid case,
        // which SPECIALS covers.
        const uint64_t x = next() & 0x7FFF'FFFF'FFFF'FFFF;
        // NaNs are left out because their result bits follow the VFP's own rules; infinity passes
        // this check and is tested.
        if (std::isnan(std::bit_cast<double>(x))) continue;
        Registers r;
        r.set_d(2, x);
        uint32_t flags = 0;
        // The host's square root is the reference for both the bits and the inexact flag, so FPSCR
        // has to match exactly as well.
        const double want = host<double>([&] { return std::sqrt(opaque(std::bit_cast<double>(x))); }, flags);
        const Registers after = bounce(r, 0xEEB1'3BC2);  // vsqrt.f64 d3, d2
        ASSERT_EQ(after.d(3), std::bit_cast<uint64_t>(want)) << std::hex << x;
        ASSERT_EQ(after.fpscr, flags) << std::hex << x;
        const uint32_t y = uint32_t(x >> 33);
        if (std::isnan(std::bit_cast<float>(y))) continue;
        r.s[2] = y;
        flags = 0;
        const float want_single = host<float>([&] { return std::sqrt(opaque(std::bit_cast<float>(y))); }, flags);
        const Registers single = bounce(r, 0xEEF1'3AC1);  // vsqrt.f32 s7, s2
        ASSERT_EQ(single.s[7], std::bit_cast<uint32_t>(want_single)) << std::hex << y;
        ASSERT_EQ(single.fpscr, flags) << std::hex << y;
    }
}

// ---- NaNs, invalid operations, division by zero --------------------------------------

constexpr uint64_t QNAN1 = 0x7FF8'0000'0000'0001, QNAN2 = 0xFFF8'0000'0000'0002;
// The quiet bit, bit 51, is clear here and the payload is not zero, which would otherwise make
// these infinities. The different low digits show in a result which operand's NaN was passed on.
constexpr uint64_t SNAN1 = 0x7FF0'0000'0000'0011, SNAN2 = 0xFFF0'0000'0000'0022;
constexpr uint64_t DEFAULT_NAN = 0x7FF8'0000'0000'0000;
// MINUS_ZERO has only the sign bit set, so the tables also use it as a mask: OR sets a sign, and
// AND with its complement clears one.
constexpr uint64_t ONE = 0x3FF0'0000'0000'0000, ZERO = 0, MINUS_ZERO = 0x8000'0000'0000'0000;
constexpr uint64_t INF = 0x7FF0'0000'0000'0000, MINUS_INF = 0xFFF0'0000'0000'0000;
constexpr uint64_t MINUS_ONE = 0xBFF0'0000'0000'0000;

// One operation given as raw bits together with the result wanted, since comparing with the host
// would not settle which NaN has to come out.
struct Special {
    const char* name;
    uint32_t word;
    uint64_t d3, d1, d2;  // acc, n, m (or the single registers' words in the low half)
    // The value of FPSCR before the bounce, for instance with DN set. It has to be still there
    // afterwards.
    uint32_t fpscr;
    uint64_t result;      // in d3 (s7 for the single-precision cases)
    // The cumulative flags the operation adds to the fpscr above.
    uint32_t flags;
};

// A signalling NaN first, quietened (IOC), then the first operand's NaN; an
// invalid operation gives the default NaN (positive); DN makes every NaN
// result the default one; negation flips a NaN's sign before it propagates.
constexpr Special SPECIALS[] = {
    {"qNaN + 1", 0xEE31'3B02, 0, QNAN1, ONE, 0, QNAN1, 0},
    {"1 + qNaN", 0xEE31'3B02, 0, ONE, QNAN2, 0, QNAN2, 0},
    {"qNaN + qNaN: the first", 0xEE31'3B02, 0, QNAN1, QNAN2, 0, QNAN1, 0},
    {"qNaN + sNaN: the signalling one", 0xEE31'3B02, 0, QNAN1, SNAN2, 0, SNAN2 | (1ull << 51), FPSCR_IOC},
    {"sNaN + sNaN: the first", 0xEE31'3B02, 0, SNAN1, SNAN2, 0, SNAN1 | (1ull << 51), FPSCR_IOC},
    {"sNaN - 1", 0xEE31'3B42, 0, SNAN1, ONE, 0, SNAN1 | (1ull << 51), FPSCR_IOC},
    {"qNaN + 1 with DN", 0xEE31'3B02, 0, QNAN1, ONE, FPSCR_DN, DEFAULT_NAN, 0},
    {"sNaN * 1 with DN", 0xEE21'3B02, 0, ONE, SNAN2, FPSCR_DN, DEFAULT_NAN, FPSCR_IOC},
    {"inf - inf", 0xEE31'3B42, 0, INF, INF, 0, DEFAULT_NAN, FPSCR_IOC},
    {"inf + -inf", 0xEE31'3B02, 0, INF, MINUS_INF, 0, DEFAULT_NAN, FPSCR_IOC},
    {"inf + inf", 0xEE31'3B02, 0, INF, INF, 0, INF, 0},
    {"0 * inf", 0xEE21'3B02, 0, ZERO, MINUS_INF, 0, DEFAULT_NAN, FPSCR_IOC},
    {"vnmul: -(0 * inf)", 0xEE21'3B42, 0, ZERO, INF, 0, DEFAULT_NAN | MINUS_ZERO, FPSCR_IOC},
    {"vnmla 1 + 0 * inf: both negated", 0xEE11'3B42, ONE, ZERO, INF, 0, DEFAULT_NAN | MINUS_ZERO, FPSCR_IOC},
    {"vmla qNaN + 0 * inf: the product's NaN", 0xEE01'3B02, QNAN1, ZERO, INF, 0, QNAN1, FPSCR_IOC},
    {"vmls 1 - qNaN * 1: negated", 0xEE01'3B42, ONE, QNAN1, ONE, 0, QNAN1 | MINUS_ZERO, 0},
    {"vnmls qNaN: negated first", 0xEE11'3B02, QNAN1, ONE, ONE, 0, QNAN1 | MINUS_ZERO, 0},
    {"0 / 0", 0xEE81'3B02, 0, MINUS_ZERO, ZERO, 0, DEFAULT_NAN, FPSCR_IOC},
    {"inf / inf", 0xEE81'3B02, 0, INF, MINUS_INF, 0, DEFAULT_NAN, FPSCR_IOC},
    {"1 / 0", 0xEE81'3B02, 0, ONE, ZERO, 0, INF, FPSCR_DZC},
    {"1 / -0", 0xEE81'3B02, 0, ONE, MINUS_ZERO, 0, MINUS_INF, FPSCR_DZC},
    {"-1 / 0", 0xEE81'3B02, 0, MINUS_ONE, ZERO, 0, MINUS_INF, FPSCR_DZC},
    {"inf / 0: exact", 0xEE81'3B02, 0, INF, ZERO, 0, INF, 0},
    {"1 / inf", 0xEE81'3B02, 0, MINUS_ONE, INF, 0, MINUS_ZERO, 0},
    {"sqrt(-1)", 0xEEB1'3BC2, 0, 0, MINUS_ONE, 0, DEFAULT_NAN, FPSCR_IOC},
    {"sqrt(-inf)", 0xEEB1'3BC2, 0, 0, MINUS_INF, 0, DEFAULT_NAN, FPSCR_IOC},
    {"sqrt(-0)", 0xEEB1'3BC2, 0, 0, MINUS_ZERO, 0, MINUS_ZERO, 0},
    {"sqrt(sNaN)", 0xEEB1'3BC2, 0, 0, SNAN2, 0, SNAN2 | (1ull << 51), FPSCR_IOC},
    {"sqrt(qNaN)", 0xEEB1'3BC2, 0, 0, QNAN1, 0, QNAN1, 0},
    {"vabs(sNaN): no arithmetic", 0xEEB0'3BC2, 0, 0, SNAN2, 0, SNAN2 & ~MINUS_ZERO, 0},
    {"vneg(sNaN)", 0xEEB1'3B42, 0, 0, SNAN1, 0, SNAN1 | MINUS_ZERO, 0},
    {"vmov(sNaN)", 0xEEB0'3B42, 0, 0, SNAN1, 0, SNAN1, 0},
    // Single precision: s7 = s9 op s2, the operands below.
    {"f32: qNaN + sNaN", 0xEE74'3A81, 0, 0, 0, 0, 0x7FC0'0005, FPSCR_IOC},
    {"f32: 0 * -inf", 0xEE64'3A81, 0, 0, 0, 0, 0x7FC0'0000, FPSCR_IOC},
    {"f32: 1 / -0", 0xEEC4'3A81, 0, 0, 0, 0, 0xFF80'0000, FPSCR_DZC},
    {"f32: sqrt(sNaN)", 0xEEF1'3AC1, 0, 0, 0, 0, 0xFFC0'0009, FPSCR_IOC},
};

// The single-precision cases' operands: s9, s2.
struct SingleOperands {
    uint32_t s9, s2;
};
// Matched to the f32 entries of SPECIALS by order alone, so a case added there needs its operands
// here in the same place.
constexpr SingleOperands SINGLE_SPECIALS[] = {
    {0x7FC0'0001, 0x7F80'0005},  // qNaN + sNaN
    {0x0000'0000, 0xFF80'0000},  // 0 * -inf
    {0x3F80'0000, 0x8000'0000},  // 1 / -0
    {0, 0xFF80'0009},            // sqrt(sNaN)
};

TEST(VfpSupport, NansInvalidOperationsAndDivisionByZeroAreTheVfpsOwn)
{
    size_t single = 0;
    for (const Special& c : SPECIALS) {
        SCOPED_TRACE(c.name);
        Registers r;
        r.fpscr = c.fpscr;
        // Bits 8 to 11 hold the coprocessor number, 10 for single precision and 11 for double.
        const bool is_single = (c.word & 0xF00) == 0xA00;
        if (is_single) {
            r.s[9] = SINGLE_SPECIALS[single].s9;
            r.s[2] = SINGLE_SPECIALS[single].s2;
            ++single;
        } else {
            // The operands go in as bits and never pass through a double, so a signalling NaN
            // cannot be quietened on the way.
            r.set_d(3, c.d3);
            r.set_d(1, c.d1);
            r.set_d(2, c.d2);
        }
        const Registers after = bounce(r, c.word);
        if (is_single) EXPECT_EQ(after.s[7], uint32_t(c.result)) << std::hex << after.s[7];
        else EXPECT_EQ(after.d(3), c.result) << std::hex << after.d(3);
        EXPECT_EQ(after.fpscr, c.fpscr | c.flags);
    }
    // Catches a row of SINGLE_SPECIALS that no f32 case has used.
    EXPECT_EQ(single, std::size(SINGLE_SPECIALS));
}

// ---- Compares ----------------------------------------------------------------------

TEST(VfpSupport, ComparesSetNzcvAndFlagNansAsTheVfpDoes)
{
    // vcmp, vcmpe, against a register and against zero.
    constexpr uint32_t VCMP = 0xEEB4'3B42, VCMPE = 0xEEB4'3BC2, VCMP_ZERO = 0xEEB5'3B40, VCMPE_ZERO = 0xEEB5'3BC0;
    constexpr uint32_t VCMP_F32 = 0xEEF4'3A41, VCMPE_F32 = 0xEEF4'3AC1;
    // Both kinds of NaN are added because the compares differ on them: vcmp raises IOC only for a
    // signalling one, vcmpe for either.
    std::vector<double> values = DOUBLES;
    values.push_back(std::bit_cast<double>(QNAN1));
    values.push_back(std::bit_cast<double>(SNAN2));
    // Four bits in the order N, Z, C, V: unordered sets C and V, equal sets Z and C, less sets N,
    // and greater sets C. +0 and -0 compare equal and give 0110.
    auto nzcv = [](auto a, auto b) -> uint32_t {
        if (std::isnan(a) || std::isnan(b)) return 0b0011;
        return a == b ? 0b0110 : a < b ? 0b1000 : 0b0010;
    };
    auto signalling = [](double x) { return std::isnan(x) && !(std::bit_cast<uint64_t>(x) & (1ull << 51)); };
    for (double a : values)
        for (double b : values) {
            SCOPED_TRACE(testing::Message() << std::hexfloat << a << " " << b);
            const bool any_nan = std::isnan(a) || std::isnan(b);
            const bool any_signalling = signalling(a) || signalling(b);
            Registers r;
            r.fpscr = 0x1000'0000 | FPSCR_IXC;  // NZCV replaced, flags kept
            r.put(3, a);
            r.put(2, b);
            const uint32_t want = nzcv(a, b) << FPSCR_NZCV_SHIFT | FPSCR_IXC;
            Registers after = bounce(r, VCMP);
            EXPECT_EQ(after.fpscr, want | (any_signalling ? FPSCR_IOC : 0));
            // A compare has no destination, so a copy of the old set that is given only the new
            // FPSCR has to equal the result.
            EXPECT_TRUE(same(Registers(after), [&] { Registers x = r; x.fpscr = after.fpscr; return x; }()));
            EXPECT_EQ(bounce(r, VCMPE).fpscr, want | (any_nan ? FPSCR_IOC : 0));
            // Register d2 still holds b here, so a compare with zero that wrongly read it would
            // give the wrong condition flags or an unwanted IOC.
            const uint32_t want_zero = nzcv(a, 0.0) << FPSCR_NZCV_SHIFT | FPSCR_IXC;
            EXPECT_EQ(bounce(r, VCMP_ZERO).fpscr, want_zero | (signalling(a) ? FPSCR_IOC : 0));
            EXPECT_EQ(bounce(r, VCMPE_ZERO).fpscr, want_zero | (std::isnan(a) ? FPSCR_IOC : 0));
            // The conditions are worked out again from the narrowed values because narrowing can
            // change them: 1e-300 and 0.0 differ as doubles but are both 0 as floats.
            const float fa = float(a), fb = float(b);  // a NaN stays a NaN
            // s7 is the upper half of d3, so this destroys the double operand and must come after
            // the double compares.
            r.put(7, fa);
            r.put(2, fb);
            const uint32_t want_single = nzcv(fa, fb) << FPSCR_NZCV_SHIFT | FPSCR_IXC;
            EXPECT_EQ(bounce(r, VCMPE_F32).fpscr, want_single | (any_nan ? FPSCR_IOC : 0));
            // IOC is masked out, because vcmp raises it only for a NaN that still signals, and
            // that depends on what the host's narrowing made of it.
            EXPECT_EQ(bounce(r, VCMP_F32).fpscr & ~FPSCR_IOC, want_single);
        }
}

// ---- Conversions -----------------------------------------------------------------------

TEST(VfpSupport, PrecisionConversionsRoundAndFlagAsTheHost)
{
    constexpr uint32_t NARROW = 0xEEF7'3BC2;  // vcvt.f32.f64 s7, d2
    constexpr uint32_t WIDEN = 0xEEB7'3AE2;   // vcvt.f64.f32 d3, s5
    std::vector<double> values = DOUBLES;
    // Values around the limits of single precision. 3.4028235677973366e38 lies halfway between
    // FLT_MAX and 2^128, so it rounds to infinity and overflows; 7e-46 is just under half of the
    // smallest subnormal and becomes zero.
    for (double x : {1e-40, 1.1754942e-38, 1.1754943e-38, 3.4028235677973366e38, 3.5e38, 1e-46, 7e-46, 0.1})
        values.push_back(x);
    values.push_back(std::bit_cast<double>(uint64_t{0x380F'FFFF'F000'0000}));  // just below FLT_MIN, rounds up to it
    for (double x : values) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << x);
        Registers r;
        r.put(2, x);
        uint32_t flags = 0;
        // The result type is float, so host() judges underflow against FLT_MIN, the limit of the
        // format being written.
        const float want = host<float>([&] { return float(opaque(x)); }, flags);
        const Registers after = bounce(r, NARROW);
        EXPECT_EQ(after.s[7], std::bit_cast<uint32_t>(want));
        EXPECT_EQ(after.fpscr, flags);
    }
    for (float x : FLOATS) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << x);
        Registers r;
        r.put(5, x);
        const Registers after = bounce(r, WIDEN);
        // Each float, subnormal ones included, is a normal double or zero or infinity, so widening
        // is exact and must raise no flag.
        EXPECT_EQ(after.d(3), std::bit_cast<uint64_t>(double(x)));
        EXPECT_EQ(after.fpscr, 0u);
    }
    // NaNs: the sign and the top of the payload, quietened; a signalling one is invalid.
    struct NanCase {
        uint32_t word;
        // A single-precision pattern occupies the low 32 bits of these fields.
        uint64_t in, out;
        uint32_t flags;
    };
    // Narrowing drops the low 29 bits of the fraction and sets the quiet bit: 0x12345 followed by
    // 28 zero bits becomes 0x91A2, which gives 0xFFC091A2. Widening shifts the other way, so
    // payload 3 becomes 0x60000000.
    constexpr NanCase NANS[] = {
        {NARROW, 0xFFF0'1234'5000'0000, 0xFFC0'91A2, FPSCR_IOC},
        {NARROW, 0x7FF8'0000'2000'0000, 0x7FC0'0001, 0},
        {WIDEN, 0xFF80'0003, 0xFFF8'0000'6000'0000, FPSCR_IOC},
        {WIDEN, 0x7FC0'0001, 0x7FF8'0000'2000'0000, 0},
    };
    for (const NanCase& c : NANS) {
        SCOPED_TRACE(c.in);
        Registers r;
        if (c.word == NARROW) r.set_d(2, c.in);
        else r.s[5] = uint32_t(c.in);
        const Registers after = bounce(r, c.word);
        EXPECT_EQ(c.word == NARROW ? after.s[7] : after.d(3), c.out);
        EXPECT_EQ(after.fpscr, c.flags);
    }
}

TEST(VfpSupport, IntegerConversionsRoundSaturateAndFlag)
{
    // From an integer in s5, to d3 or s7.
    constexpr uint32_t S32_TO_F64 = 0xEEB8'3BE2, U32_TO_F64 = 0xEEB8'3B62;
    constexpr uint32_t S32_TO_F32 = 0xEEF8'3AE2, U32_TO_F32 = 0xEEF8'3A62;
    // The words sit where single precision starts to round. 16777217 is 2^24 + 1, a tie that goes
    // to 16777216. 0x80000081 read as unsigned is 129 above 2^31, where floats are 256 apart, so
    // it rounds up.
    for (uint32_t word : {0u, 1u, 0xFFFF'FFFFu, 0x8000'0000u, 0x7FFF'FFFFu, 16'777'217u, 16'777'216u, 0x8000'0081u,
                          12345u}) {
        SCOPED_TRACE(word);
        Registers r;
        r.s[5] = word;
        // Checks the value in the destination and returns FPSCR, because the flags wanted come
        // from the conversion itself, which the caller has already done.
        auto check = [&](uint32_t instruction, auto want, bool is_double) {
            uint32_t flags = 0;
            const auto value = host<decltype(want)>([&] { return opaque(want); }, flags);  // no flags of its own
            const Registers after = bounce(r, instruction);
            if (is_double) EXPECT_EQ(after.d(3), std::bit_cast<uint64_t>(double(value)));
            else EXPECT_EQ(after.s[7], std::bit_cast<uint32_t>(float(value)));
            return after.fpscr;
        };
        // A double has 53 bits of precision, so any 32-bit integer is exact and no flag may be
        // raised.
        EXPECT_EQ(check(S32_TO_F64, double(int32_t(word)), true), 0u);
        EXPECT_EQ(check(U32_TO_F64, double(word), true), 0u);
        uint32_t flags = 0;
        // The conversion runs inside host() so that its inexact flag is caught; the finished float
        // alone would no longer show it.
        const float s = host<float>([&] { return float(opaque(int32_t(word))); }, flags);
        EXPECT_EQ(check(S32_TO_F32, s, false), flags);
        flags = 0;
        const float u = host<float>([&] { return float(opaque(word)); }, flags);
        EXPECT_EQ(check(U32_TO_F32, u, false), flags);
    }

    // To an integer in s7, from d2 or s2: towards zero (vcvt) or to nearest (vcvtr).
    struct ToInt {
        const char* name;
        uint32_t word;
        bool is_signed, towards_zero, is_double;
    };
    // Bit 7 of the word selects rounding towards zero, and bit 16 selects a signed result; the
    // flags beside each word have to agree with these.
    constexpr ToInt TO_INT[] = {
        {"vcvt.s32.f64", 0xEEFD'3BC2, true, true, true},    {"vcvt.u32.f64", 0xEEFC'3BC2, false, true, true},
        {"vcvtr.s32.f64", 0xEEFD'3B42, true, false, true},  {"vcvtr.u32.f64", 0xEEFC'3B42, false, false, true},
        {"vcvt.s32.f32", 0xEEFD'3AC1, true, true, false},   {"vcvt.u32.f32", 0xEEFC'3AC1, false, true, false},
        {"vcvtr.s32.f32", 0xEEFD'3A41, true, false, false}, {"vcvtr.u32.f32", 0xEEFC'3A41, false, false, false},
    };
    // The halves tell the two roundings apart: 2.5 gives 2 either way, but 1.5 gives 1 towards
    // zero and 2 to nearest even. The values near 2^31 and 2^32 decide between an inexact result
    // and saturation.
    std::vector<double> values = DOUBLES;
    for (double x : {0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.7, -0.7, 2147483647.0, 2147483647.5, 2147483648.0,
                     -2147483648.0, -2147483648.5, -2147483649.0, 4294967295.0, 4294967295.4, 4294967295.5,
                     4294967296.0, 123456.75, -123456.75, 1e10, -1e10})
        values.push_back(x);
    values.push_back(std::bit_cast<double>(QNAN1));
    values.push_back(std::bit_cast<double>(SNAN2));
    for (const ToInt& c : TO_INT) {
        SCOPED_TRACE(c.name);
        for (double x0 : values) {
            // For the single forms the reference has to start from the value the register can
            // hold: 2147483647.0 becomes 2147483648 as a float, which is out of the signed range.
            const double x = c.is_double ? x0 : double(float(x0));
            SCOPED_TRACE(testing::Message() << std::hexfloat << x);
            // The host rounds (rint to nearest even, trunc), the VFP saturates.
            const double rounded = c.towards_zero ? std::trunc(x) : std::nearbyint(x);
            // The limits are applied after rounding. For an unsigned result -0.7 towards zero is
            // -0, within range and merely inexact, but to nearest it is -1, which saturates to 0
            // with IOC.
            const double low = c.is_signed ? -2147483648.0 : 0.0, high = c.is_signed ? 2147483647.0 : 4294967295.0;
            uint32_t want, flags;
            if (std::isnan(x)) {
                want = 0;
                flags = FPSCR_IOC;
            } else if (rounded < low || rounded > high) {
                // Saturation reports IOC alone, without IXC, even when the operand had a fraction.
                want = rounded < low ? (c.is_signed ? 0x8000'0000u : 0u) : (c.is_signed ? 0x7FFF'FFFFu : 0xFFFF'FFFFu);
                flags = FPSCR_IOC;
            } else {
                // A negative value goes through int32_t first, because converting a negative
                // double straight to an unsigned type is undefined in C++.
                want = c.is_signed ? uint32_t(int32_t(rounded)) : uint32_t(rounded);
                flags = rounded != x ? FPSCR_IXC : 0;
            }
            Registers r;
            if (c.is_double) r.put(2, x);
            else r.put(2, float(x));
            const Registers after = bounce(r, c.word);
            EXPECT_EQ(after.s[7], want);
            EXPECT_EQ(after.fpscr, flags);
        }
    }
}

// ---- Short vectors, FPINST2 and DEX ---------------------------------------------------

constexpr uint32_t LEN4 = 3u << FPSCR_LEN_SHIFT, LEN3 = 2u << FPSCR_LEN_SHIFT, STRIDE2 = 3u << FPSCR_STRIDE_SHIFT;
// The argument is the number of iterations after the bounced one, and the field holds one less,
// modulo 8: 3 gives 2, and 0 gives 7, the value that EX uses for a scalar.
constexpr uint32_t vecitr(uint32_t remaining) { return ((remaining + 7) & 7) << FPEXC_VECITR_SHIFT; }

struct Iteration {
    int d, n, m;
};

struct VectorCase {
    const char* name;
    // word is the bounced instruction. The test puts it in FPINST for an EX bounce and passes it
    // as the trigger for a DEX one.
    uint32_t fpscr, fpexc, word, fpinst2;
    std::vector<Iteration> iterations;  // in order, each d = n + m (d = sqrt(m) for a vsqrt)
    bool single;
    // When set, the operation is done on doubles and the n of each iteration is ignored.
    bool sqrt = false;
};

// Registers of every double: distinct values, many of them subnormal.
Registers vector_registers()
{
    Registers r;
    // d0, d3, d6 and so on get multiples of 1.25, and the rest get multiples of 1e-310, which stay
    // subnormal up to the factor 16. All are positive, so the square roots remain valid.
    for (int k = 0; k < 16; ++k) r.put(k, (k % 3 ? 1e-310 : 1.25) * (k + 1));
    return r;
}

TEST(VfpSupport, ShortVectorsRunTheIterationsLeftInTheirBanks)
{
    constexpr uint32_t VADD_D4_D8_D12 = 0xEE38'4B0C, VADD_D4_D8_D1 = 0xEE38'4B01;
    constexpr uint32_t VADD_D5_D9_D13 = 0xEE39'5B0D, VADD_D6_D10_D14 = 0xEE3A'6B0E;
    constexpr uint32_t VADD_D3_D1_D2 = 0xEE31'3B02;                    // bank 0: scalar
    constexpr uint32_t VADD_S8_S16_S24 = 0xEE38'4A0C, VADD_S15_S23_S31 = 0xEE7B'7AAF;
    constexpr uint32_t VSQRT_D5_D9 = 0xEEB1'5BC9, VSQRT_D4_D1 = 0xEEB1'4BC1;
    constexpr uint32_t EN_EX = FPEXC_EN | FPEXC_EX;
    // The iterations step through banks of four doubles or eight singles and wrap inside them:
    // four steps from d6 use d6, d7, d4 and d5. An m in bank 0 stays put, and a d there makes the
    // instruction scalar. FPINST runs only the iterations left, while FPINST2 and a DEX trigger
    // run the full length.
    const std::vector<VectorCase> cases = {
        {"all four iterations", LEN4, EN_EX | vecitr(3), VADD_D4_D8_D12, 0,
         {{4, 8, 12}, {5, 9, 13}, {6, 10, 14}, {7, 11, 15}}, false},
        {"a scalar m in bank 0", LEN4, EN_EX | vecitr(3), VADD_D4_D8_D1, 0,
         {{4, 8, 1}, {5, 9, 1}, {6, 10, 1}, {7, 11, 1}}, false},
        {"the second iteration bounced: three left", LEN4, EN_EX | vecitr(2), VADD_D5_D9_D13, 0,
         {{5, 9, 13}, {6, 10, 14}, {7, 11, 15}}, false},
        {"the last iteration bounced", LEN4, EN_EX | vecitr(0), VADD_D6_D10_D14, 0, {{6, 10, 14}}, false},
        {"wrapping within the bank", LEN4, EN_EX | vecitr(3), VADD_D6_D10_D14, 0,
         {{6, 10, 14}, {7, 11, 15}, {4, 8, 12}, {5, 9, 13}}, false},
        {"stride 2", LEN3 | STRIDE2, EN_EX | vecitr(2), VADD_D4_D8_D12, 0, {{4, 8, 12}, {6, 10, 14}, {4, 8, 12}},
         false},
        {"a destination in bank 0 is scalar", LEN4, EN_EX | vecitr(0), VADD_D3_D1_D2, 0, {{3, 1, 2}}, false},
        {"FPINST2 after FPINST, in full", LEN4, EN_EX | FPEXC_FP2V | vecitr(1), VADD_D6_D10_D14, VADD_D4_D8_D1,
         {{6, 10, 14}, {7, 11, 15}, {4, 8, 1}, {5, 9, 1}, {6, 10, 1}, {7, 11, 1}}, false},
        {"FPINST2 scalar", LEN4, EN_EX | FPEXC_FP2V | vecitr(0), VADD_D4_D8_D12, VADD_D3_D1_D2,
         {{4, 8, 12}, {3, 1, 2}}, false},
        {"DEX: the trigger in full", LEN4, FPEXC_EN | FPEXC_DEX, VADD_D5_D9_D13, 0,
         {{5, 9, 13}, {6, 10, 14}, {7, 11, 15}, {4, 8, 12}}, false},
        {"singles, banks of 8", LEN4, EN_EX | vecitr(3), VADD_S8_S16_S24, 0,
         {{8, 16, 24}, {9, 17, 25}, {10, 18, 26}, {11, 19, 27}}, true},
        {"singles wrap at s16", LEN4 | STRIDE2, EN_EX | vecitr(3), VADD_S15_S23_S31, 0,
         {{15, 23, 31}, {9, 17, 25}, {11, 19, 27}, {13, 21, 29}}, true},
        {"a monadic vector: d and m step", LEN3, EN_EX | vecitr(2), VSQRT_D5_D9, 0,
         {{5, 0, 9}, {6, 0, 10}, {7, 0, 11}}, false, true},
        {"a monadic vector of one scalar", LEN3, EN_EX | vecitr(2), VSQRT_D4_D1, 0,
         {{4, 0, 1}, {5, 0, 1}, {6, 0, 1}}, false, true},
    };
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        Registers before = vector_registers();
        before.fpscr = c.fpscr;
        Registers want = before;
        // The reference is computed in order on the same set it writes, because a later iteration
        // may write a register again, as in the stride 2 case, where d4 is the destination twice.
        for (const Iteration& i : c.iterations) {
            if (c.sqrt) want.put(i.d, std::sqrt(want.get<double>(i.m)));
            else if (c.single) want.put(i.d, want.get<float>(i.n) + want.get<float>(i.m));
            else want.put(i.d, want.get<double>(i.n) + want.get<double>(i.m));
        }
        Registers got = before;
        const uint32_t dex = c.fpexc & FPEXC_DEX;
        // Whichever of FPINST and the trigger does not apply to this kind of bounce gets a word
        // that is none of the instructions under test, so reading the wrong one shows up.
        const VfpExceptionState state{c.fpexc, dex ? 0xDEAD'BEEF : c.word, c.fpinst2};
        ASSERT_EQ(lubench_complete_vfp_bounce(&got, &state, dex ? c.word : 0xDEAD'BEEF), 1);
        // Taking over FPSCR limits the next comparison to the registers; its settings are checked
        // on their own at the end.
        want.fpscr = got.fpscr;
        EXPECT_TRUE(same(got, want));
        // Repeats the comparison register by register, so a failure names the ones that differ.
        for (int k = 0; k < 32; ++k) EXPECT_EQ(got.s[k], want.s[k]) << "s" << k;
        EXPECT_EQ(got.fpscr & ~FLAGS, c.fpscr);
    }
}

// ---- What stays a FAULT ----------------------------------------------------------------

TEST(VfpSupport, BouncesItCannotCompleteLeaveTheRegistersAlone)
{
    constexpr uint32_t VADD = 0xEE31'3B02;
    struct Refused {
        const char* name;
        uint32_t fpscr, fpexc, fpinst, fpinst2, trigger;
    };
    // Most rows change one thing about a vadd that completes under the default settings, so that
    // change is what causes the refusal. With an undecodable FPINST2 the vadd in FPINST could be
    // done alone, but the bounce has to be completed as a whole or not at all.
    constexpr Refused REFUSED[] = {
        {"round towards plus infinity", 1u << 22, EX, VADD, 0, 0},
        {"round towards minus infinity", 2u << 22, EX, VADD, 0, 0},
        {"round towards zero", 3u << 22, EX, VADD, 0, 0},
        {"flush to zero", FPSCR_FZ, EX, VADD, 0, 0},
        {"an underflow trap enabled", 1u << 11, EX, VADD, 0, 0},
        {"an inexact trap enabled", 1u << 12, EX, VADD, 0, 0},
        {"an input subnormal trap enabled", 1u << 15, EX, VADD, 0, 0},
        {"neither EX nor DEX", 0, FPEXC_EN, VADD, 0, VADD},
        {"both EX and DEX", 0, EX | FPEXC_DEX, VADD, 0, VADD},
        {"a load in FPINST", 0, EX, 0xED93'0B00, 0, 0},                     // vldr d0, [r3]
        {"VFPv3's vmov immediate", 0, EX, 0xEEB7'0B00, 0, 0},               // vmov.f64 d0, #1.0
        {"a fixed-point conversion", 0, EX, 0xEEBA'0BC0, 0, 0},             // vcvt.f64.s32 d0, d0, #32
        {"d16 as a destination", 0, EX, VADD | (1u << 22), 0, 0},
        {"d17 as an operand", 0, EX, VADD | (1u << 5), 0, 0},
        {"an integer instruction", 0, EX, 0xE080'0001, 0, 0},              // add r0, r0, r1
        {"an undecodable FPINST2", 0, EX | FPEXC_FP2V, VADD, 0xEEB7'0B00, 0},
        {"DEX on a non-VFP trigger", 0, DEX, VADD, 0, 0xE7F0'00F0},         // udf
        {"vdiv with op bit 6", 0, EX, 0xEE81'3B42, 0, 0},
    };
    for (const Refused& c : REFUSED) {
        SCOPED_TRACE(c.name);
        Registers r = vector_registers();
        r.fpscr = c.fpscr;
        const Registers before = r;
        const VfpExceptionState state{c.fpexc, c.fpinst, c.fpinst2};
        EXPECT_EQ(lubench_complete_vfp_bounce(&r, &state, c.trigger), 0);
        // FPSCR is compared too, so a refused bounce may not leave a flag behind.
        EXPECT_TRUE(same(r, before));
    }
    Registers r;
    const VfpExceptionState state{EX, VADD, 0};
    // Either pointer being null is refused with 0, although the rest of the bounce could be
    // completed.
    EXPECT_EQ(lubench_complete_vfp_bounce(nullptr, &state, 0), 0);
    EXPECT_EQ(lubench_complete_vfp_bounce(&r, nullptr, 0), 0);
}

// The flags already set stay, LEN and STRIDE stay, DN works without FZ.
TEST(VfpSupport, FpscrKeepsItsFlagsAndSettings)
{
    Registers r;
    // LEN is set for four iterations, yet the division below stays scalar because its destination
    // d3 is in bank 0. DZC stands for a flag raised earlier, which this division does not raise
    // itself.
    r.fpscr = FPSCR_DZC | FPSCR_DN | LEN4 | (0x2u << FPSCR_NZCV_SHIFT);
    r.put(1, 1.0);
    r.put(2, 3.0);
    const Registers after = bounce(r, 0xEE81'3B02);  // vdiv.f64 d3, d1, d2 (bank 0: scalar)
    EXPECT_EQ(after.get<double>(3), 1.0 / 3);
    // 1/3 is inexact, so IXC is the one bit that may be added; the condition flags, DN, LEN and
    // DZC have to come back as they were.
    EXPECT_EQ(after.fpscr, r.fpscr | FPSCR_IXC);
}

}  // namespace
