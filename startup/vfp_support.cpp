// Support code for the VFP11's bounces (declared in startup/vfp.h): the
// instructions it hands over, completed on the registers the glue stored.
// Linked by images of lubench_add_firmware's IEEE_SUBNORMALS option.
//
// In full-compliance mode (FZ and DN clear) the VFP11 does not compute
// subnormal operands, some NaN operands and results that may underflow; it
// sets FPEXC.EX, keeps the instruction in FPINST (and the one issued after
// it in FPINST2, FPEXC.FP2V) and raises an undefined-instruction exception
// on the next VFP instruction, the trigger. The glue (lubench_vfp_bounce_entry,
// startup/vfp.S) stores the registers, calls lubench_complete_vfp_bounce and, once
// it has completed them, loads them back and returns to the trigger, which
// runs again. FPEXC.DEX is a synchronous bounce of the instruction that took
// the exception: it is completed here and the program goes on after it.
//
// Products, quotients and conversions come from the compiler's soft-float
// routines (libgcc's __aeabi_* functions: round to nearest, subnormals in
// full); sums from integer code of this unit, as libgcc's double-precision
// sum rounds some differences wrongly; the square root from an integer
// algorithm; the conversions to integers from integer code. The flags come
// from exact integer comparisons of the result with the operands. This runs
// inside the exception, with the unit's state stored: integer instructions
// only (-mgeneral-regs-only, and a build check reads what it runs), and the
// routines are called with the base calling convention, values as integers
// in r0-r3.
//
// Only round to nearest is completed: libgcc rounds no other way, so a
// bounce under a directed rounding mode (FPSCR.RMode not 0) stays a FAULT
// report, as do FZ set (flushing is RunFast's, which never bounces) and any
// exception trap enabled in FPSCR (there is no user trap handler to call).
#include "startup/vfp.h"

extern "C" {
uint64_t __aeabi_dmul(uint64_t, uint64_t);
uint64_t __aeabi_ddiv(uint64_t, uint64_t);
uint32_t __aeabi_fmul(uint32_t, uint32_t);
uint32_t __aeabi_fdiv(uint32_t, uint32_t);
uint32_t __aeabi_d2f(uint64_t);
uint64_t __aeabi_f2d(uint32_t);
uint64_t __aeabi_i2d(int32_t);
uint64_t __aeabi_ui2d(uint32_t);
uint32_t __aeabi_i2f(int32_t);
uint32_t __aeabi_ui2f(uint32_t);
}

namespace {

// ---- Formats -------------------------------------------------------------

// One IEEE binary format, its bits held in the low end of a uint64_t.
struct Format {
    int fraction_bits;
    int exponent_bits;
    int sqrt_zero_pairs;  // square root: the operand's significand scaled by 4^this

    // libgcc's products and quotients, called directly.
    bool is_double() const { return fraction_bits == 52; }
    uint64_t mul(uint64_t a, uint64_t b) const
    {
        return is_double() ? __aeabi_dmul(a, b) : __aeabi_fmul(uint32_t(a), uint32_t(b));
    }
    uint64_t div(uint64_t a, uint64_t b) const
    {
        return is_double() ? __aeabi_ddiv(a, b) : __aeabi_fdiv(uint32_t(a), uint32_t(b));
    }

    int bias() const { return (1 << (exponent_bits - 1)) - 1; }
    uint64_t sign() const { return uint64_t{1} << (fraction_bits + exponent_bits); }
    uint64_t hidden() const { return uint64_t{1} << fraction_bits; }  // also the smallest normal's bits
    uint64_t fraction_mask() const { return hidden() - 1; }
    uint64_t quiet() const { return uint64_t{1} << (fraction_bits - 1); }
    uint64_t exponent_max() const { return (uint64_t{1} << exponent_bits) - 1; }
    uint64_t infinity() const { return exponent_max() << fraction_bits; }
    uint64_t default_nan() const { return infinity() | quiet(); }

    uint64_t magnitude(uint64_t x) const { return x & (sign() - 1); }
    uint64_t exponent(uint64_t x) const { return (x >> fraction_bits) & exponent_max(); }
    bool is_nan(uint64_t x) const { return magnitude(x) > infinity(); }
    bool is_signalling(uint64_t x) const { return is_nan(x) && !(x & quiet()); }
    bool is_infinite(uint64_t x) const { return magnitude(x) == infinity(); }
    bool is_zero(uint64_t x) const { return magnitude(x) == 0; }
    bool is_finite(uint64_t x) const { return magnitude(x) < infinity(); }
};

constexpr Format DOUBLE{52, 11, 31};
constexpr Format SINGLE{23, 8, 19};

// A finite value as significand * 2^scale.
struct Scaled {
    uint64_t significand;
    int scale;
};

Scaled unpack(const Format& f, uint64_t x)
{
    const int e = int(f.exponent(x));
    const uint64_t fraction = x & f.fraction_mask();
    if (e == 0) return {fraction, 1 - f.bias() - f.fraction_bits};
    return {fraction | f.hidden(), e - f.bias() - f.fraction_bits};
}

int bit_length(uint64_t x) { return x ? 64 - __builtin_clzll(x) : 0; }  // two CLZ on the ARM1176

// ---- Exact comparison of products ----------------------------------------

struct U128 {
    uint64_t high, low;
};

U128 multiply(uint64_t a, uint64_t b)
{
    const uint64_t a0 = a & 0xFFFF'FFFF, a1 = a >> 32, b0 = b & 0xFFFF'FFFF, b1 = b >> 32;
    const uint64_t low = a0 * b0, middle1 = a1 * b0, middle2 = a0 * b1, high = a1 * b1;
    const uint64_t carry = ((low >> 32) + (middle1 & 0xFFFF'FFFF) + (middle2 & 0xFFFF'FFFF)) >> 32;
    return {high + (middle1 >> 32) + (middle2 >> 32) + carry, a * b};
}

int bit_length(U128 x) { return x.high ? 64 + bit_length(x.high) : bit_length(x.low); }

U128 shift_left(U128 x, int n)  // n < 128, no bit lost
{
    if (n == 0) return x;
    if (n >= 64) return {x.low << (n - 64), 0};
    return {(x.high << n) | (x.low >> (64 - n)), x.low << n};
}

// The sign of x * 2^xs - y * 2^ys, for x not zero.
int compare(U128 x, int xs, U128 y, int ys)
{
    if (!y.high && !y.low) return 1;
    const int xl = bit_length(x), yl = bit_length(y);
    if (xl + xs != yl + ys) return xl + xs > yl + ys ? 1 : -1;
    if (xl < yl) x = shift_left(x, yl - xl);
    else y = shift_left(y, xl - yl);
    if (x.high != y.high) return x.high > y.high ? 1 : -1;
    if (x.low != y.low) return x.low > y.low ? 1 : -1;
    return 0;
}

U128 wide(uint64_t x) { return {0, x}; }

// ---- Operations ------------------------------------------------------------

// The cumulative flags of one instruction and FPSCR's DN.
struct Context {
    uint32_t flags;
    bool default_nan;
};

// A NaN result from the operands' NaNs: a signalling one first (quietened,
// invalid operation), the first operand's before the second's.
bool propagate_nan(const Format& f, Context& c, uint64_t a, uint64_t b, bool binary, uint64_t& out)
{
    if (f.is_signalling(a)) out = a | f.quiet();
    else if (binary && f.is_signalling(b)) out = b | f.quiet();
    else if (f.is_nan(a)) out = a;
    else if (binary && f.is_nan(b)) out = b;
    else return false;
    if (f.is_signalling(a) || (binary && f.is_signalling(b))) c.flags |= FPSCR_IOC;
    if (c.default_nan) out = f.default_nan();
    return true;
}

uint64_t invalid(const Format& f, Context& c)
{
    c.flags |= FPSCR_IOC;
    return f.default_nan();
}

// The flags of a result r from finite operands, given the sign of the exact
// value's magnitude less r's (residual). Tininess is detected before
// rounding, as the VFP architecture does: an exact value below the smallest
// normal that rounds up to it underflows.
void result_flags(const Format& f, Context& c, uint64_t r, int residual)
{
    if (f.is_infinite(r)) {
        c.flags |= FPSCR_OFC | FPSCR_IXC;
    } else if (residual) {
        c.flags |= FPSCR_IXC;
        const uint64_t m = f.magnitude(r);
        if (m < f.hidden() || (m == f.hidden() && residual < 0)) c.flags |= FPSCR_UFC;
    }
}

// significand * 2^scale (significand not 0, its low bit ORed with any bits
// lost before: sticky) rounded to nearest, ties to even, into the format;
// overflow gives infinity. Tininess before rounding: the exact value below
// the smallest normal.
uint64_t round_to_format(const Format& f, Context& c, uint64_t sign, uint64_t significand, int scale)
{
    const int smallest_scale = 1 - f.bias() - f.fraction_bits;  // a subnormal's unit
    const int length = bit_length(significand);
    int shift = length - (f.fraction_bits + 1);
    if (scale + shift < smallest_scale) shift = smallest_scale - scale;
    uint64_t kept;
    bool inexact = false;
    if (shift <= 0) {
        kept = significand << -shift;
    } else if (shift >= 64) {
        kept = 0;
        inexact = true;  // below half the unit: significand < 2^63
    } else {
        kept = significand >> shift;
        const uint64_t rest = significand & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
        inexact = rest != 0;
        if (rest > half || (rest == half && (kept & 1))) ++kept;
    }
    int unit = scale + shift;
    if (kept > f.hidden() + f.fraction_mask()) {  // rounded up to the next power of two
        kept >>= 1;
        ++unit;
    }
    if (inexact) {
        c.flags |= FPSCR_IXC;
        if (length - 1 + scale < 1 - f.bias()) c.flags |= FPSCR_UFC;
    }
    if (kept < f.hidden()) return sign | kept;  // subnormal or zero
    const uint64_t biased = uint64_t(unit + f.fraction_bits + f.bias());
    if (biased >= f.exponent_max()) {
        c.flags |= FPSCR_OFC | FPSCR_IXC;
        return sign | f.infinity();
    }
    return sign | biased << f.fraction_bits | (kept & f.fraction_mask());
}

// a + b, or a - b, in integer arithmetic: libgcc's __aeabi_dadd rounds some
// differences one unit too far ((1 - 2^-53) - 2^32 gave 0xc1efffffffe00001,
// not 0xc1efffffffe00000). Three bits below the significand, the last of
// them sticky, round a sum exactly; a sum is exact when tiny, so it never
// underflows.
uint64_t add(const Format& f, Context& c, uint64_t a, uint64_t b, bool subtract)
{
    uint64_t r;
    if (propagate_nan(f, c, a, b, true, r)) return r;
    if (subtract) b ^= f.sign();
    if (f.is_infinite(a) && f.is_infinite(b) && ((a ^ b) & f.sign())) return invalid(f, c);
    if (f.is_infinite(a)) return a;
    if (f.is_infinite(b)) return b;
    if (f.is_zero(a) && f.is_zero(b)) return a & b;  // -0 only for -0 + -0
    if (f.is_zero(a)) return b;
    if (f.is_zero(b)) return a;
    Scaled x = unpack(f, a), y = unpack(f, b);
    uint64_t x_sign = a & f.sign(), y_sign = b & f.sign();
    if (x.scale < y.scale) {
        const Scaled t = x;
        x = y;
        y = t;
        const uint64_t s = x_sign;
        x_sign = y_sign;
        y_sign = s;
    }
    constexpr int EXTRA = 3;
    const uint64_t big = x.significand << EXTRA;
    uint64_t small = y.significand << EXTRA;
    const int distance = x.scale - y.scale;
    if (distance >= 64) {
        small = 1;  // sticky alone: y.significand is not 0
    } else if (distance > 0) {
        const bool lost = small & ((uint64_t{1} << distance) - 1);
        small = (small >> distance) | (lost ? 1 : 0);
    }
    const int scale = x.scale - EXTRA;
    if (x_sign == y_sign) return round_to_format(f, c, x_sign, big + small, scale);
    if (big == small) return 0;  // +0 when rounding to nearest
    return big > small ? round_to_format(f, c, x_sign, big - small, scale)
                       : round_to_format(f, c, y_sign, small - big, scale);
}

uint64_t multiply(const Format& f, Context& c, uint64_t a, uint64_t b)
{
    uint64_t r;
    if (propagate_nan(f, c, a, b, true, r)) return r;
    if ((f.is_infinite(a) && f.is_zero(b)) || (f.is_zero(a) && f.is_infinite(b))) return invalid(f, c);
    r = f.mul(a, b);
    if (!f.is_finite(a) || !f.is_finite(b) || f.is_zero(a) || f.is_zero(b)) return r;
    const Scaled x = unpack(f, a), y = unpack(f, b), z = unpack(f, r);
    const int residual = f.is_infinite(r) ? 1
        : compare(multiply(x.significand, y.significand), x.scale + y.scale, wide(z.significand), z.scale);
    result_flags(f, c, r, residual);
    return r;
}

uint64_t divide(const Format& f, Context& c, uint64_t a, uint64_t b)
{
    uint64_t r;
    if (propagate_nan(f, c, a, b, true, r)) return r;
    if ((f.is_infinite(a) && f.is_infinite(b)) || (f.is_zero(a) && f.is_zero(b))) return invalid(f, c);
    if (f.is_zero(b) && f.is_finite(a)) {
        c.flags |= FPSCR_DZC;
        return f.infinity() | ((a ^ b) & f.sign());
    }
    r = f.div(a, b);
    if (!f.is_finite(a) || !f.is_finite(b) || f.is_zero(a)) return r;
    // a / b against r: a against r * b, exactly.
    const Scaled x = unpack(f, a), y = unpack(f, b), z = unpack(f, r);
    const int residual = f.is_infinite(r) ? 1
        : compare(wide(x.significand), x.scale, multiply(z.significand, y.significand), z.scale + y.scale);
    result_flags(f, c, r, residual);
    return r;
}

// The square root, correctly rounded to nearest, from the integer square
// root of the significand scaled by 4^sqrt_zero_pairs, two bits at a time;
// the remainder tells an exact root. Never tiny, never too large.
uint64_t square_root(const Format& f, Context& c, uint64_t a)
{
    uint64_t r;
    if (propagate_nan(f, c, a, 0, false, r)) return r;
    if (f.is_zero(a)) return a;
    if (a & f.sign()) return invalid(f, c);
    if (f.is_infinite(a)) return a;
    Scaled x = unpack(f, a);
    while (x.significand < f.hidden()) {  // a subnormal operand
        x.significand <<= 1;
        --x.scale;
    }
    if (x.scale & 1) {
        x.significand <<= 1;
        --x.scale;
    }
    const int zero_pairs = f.sqrt_zero_pairs;
    const int pairs = zero_pairs + (bit_length(x.significand) + 1) / 2;
    uint64_t root = 0, remainder = 0;
    for (int pair = pairs - 1; pair >= 0; --pair) {
        const uint64_t next = pair >= zero_pairs ? (x.significand >> (2 * (pair - zero_pairs))) & 3 : 0;
        remainder = (remainder << 2) | next;
        const uint64_t trial = (root << 2) | 1;
        root <<= 1;
        if (remainder >= trial) {
            remainder -= trial;
            root |= 1;
        }
    }
    // root * 2^(scale / 2 - zero_pairs), below the exact root by less than one unit.
    int shift = bit_length(root) - (f.fraction_bits + 1);
    const uint64_t rest = root & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
    uint64_t kept = root >> shift;
    if (rest > half || (rest == half && (remainder || (kept & 1)))) ++kept;
    if (rest || remainder) c.flags |= FPSCR_IXC;
    if (kept > f.hidden() + f.fraction_mask()) {
        kept >>= 1;
        ++shift;
    }
    const int biased = x.scale / 2 - zero_pairs + shift + f.fraction_bits + f.bias();
    return (uint64_t(biased) << f.fraction_bits) | (kept & f.fraction_mask());
}

// A compare's NZCV: equal 0110, less 1000, greater 0010, unordered 0011.
// Any NaN is invalid for vcmpe, a signalling one for vcmp.
uint32_t compare_values(const Format& f, Context& c, uint64_t a, uint64_t b, bool quiet_nans_invalid)
{
    if (f.is_nan(a) || f.is_nan(b)) {
        if (quiet_nans_invalid || f.is_signalling(a) || f.is_signalling(b)) c.flags |= FPSCR_IOC;
        return 0b0011;
    }
    auto key = [&](uint64_t x) {
        const int64_t m = int64_t(f.magnitude(x));
        return (x & f.sign()) ? -m : m;
    };
    const int64_t ka = key(a), kb = key(b);
    return ka == kb ? 0b0110 : ka < kb ? 0b1000 : 0b0010;
}

// Single to double is exact; double to single rounds, and may overflow or
// underflow. A NaN keeps its sign and the top of its payload, quietened.
uint64_t widen(Context& c, uint64_t a)
{
    if (SINGLE.is_nan(a)) {
        if (SINGLE.is_signalling(a)) c.flags |= FPSCR_IOC;
        if (c.default_nan) return DOUBLE.default_nan();
        return ((a & SINGLE.sign()) << 32) | DOUBLE.default_nan() | ((a & SINGLE.fraction_mask()) << 29);
    }
    return __aeabi_f2d(uint32_t(a));
}

uint64_t narrow(Context& c, uint64_t a)
{
    if (DOUBLE.is_nan(a)) {
        if (DOUBLE.is_signalling(a)) c.flags |= FPSCR_IOC;
        if (c.default_nan) return SINGLE.default_nan();
        return ((a & DOUBLE.sign()) >> 32) | SINGLE.default_nan() | ((a & DOUBLE.fraction_mask()) >> 29);
    }
    const uint64_t r = __aeabi_d2f(a);
    if (!DOUBLE.is_finite(a) || DOUBLE.is_zero(a)) return r;
    const int residual = SINGLE.is_infinite(r) ? 1
        : __aeabi_f2d(uint32_t(r)) == a ? 0
        : 1;
    if (SINGLE.is_infinite(r)) {
        c.flags |= FPSCR_OFC | FPSCR_IXC;
    } else if (residual) {
        c.flags |= FPSCR_IXC;
        constexpr uint64_t SMALLEST_NORMAL_SINGLE = uint64_t(1023 - 126) << 52;  // 2^-126 as a double
        if (DOUBLE.magnitude(a) < SMALLEST_NORMAL_SINGLE) c.flags |= FPSCR_UFC;
    }
    return r;
}

uint64_t from_integer(const Format& f, Context& c, uint32_t word, bool is_signed)
{
    if (f.is_double()) return is_signed ? __aeabi_i2d(int32_t(word)) : __aeabi_ui2d(word);
    const uint64_t r = is_signed ? __aeabi_i2f(int32_t(word)) : __aeabi_ui2f(word);
    const uint32_t magnitude = is_signed && int32_t(word) < 0 ? 0u - word : word;
    if (magnitude) {
        const Scaled z = unpack(f, r);
        if (compare(wide(magnitude), 0, wide(z.significand), z.scale)) c.flags |= FPSCR_IXC;
    }
    return r;
}

// To a 32-bit integer, towards zero or to nearest (ties to even). Out of
// range saturates and is invalid, as a NaN is (which gives 0); otherwise a
// discarded fraction is inexact.
uint32_t to_integer(const Format& f, Context& c, uint64_t a, bool is_signed, bool towards_zero)
{
    const int64_t low = is_signed ? -(int64_t{1} << 31) : 0;
    const int64_t high = is_signed ? (int64_t{1} << 31) - 1 : (int64_t{1} << 32) - 1;
    if (f.is_nan(a)) {
        c.flags |= FPSCR_IOC;
        return 0;
    }
    const bool negative = a & f.sign();
    int64_t value;
    bool inexact = false;
    if (f.is_infinite(a)) {
        value = negative ? low - 1 : high + 1;
    } else {
        const Scaled x = unpack(f, a);
        uint64_t whole;
        if (x.scale >= 0) {
            whole = bit_length(x.significand) + x.scale > 34 ? uint64_t{1} << 34 : x.significand << x.scale;
        } else if (x.scale <= -64) {
            whole = 0;
            inexact = x.significand != 0;
        } else {
            const int shift = -x.scale;
            whole = x.significand >> shift;
            const uint64_t rest = x.significand & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
            inexact = rest != 0;
            if (!towards_zero && (rest > half || (rest == half && (whole & 1)))) ++whole;
        }
        value = negative ? -int64_t(whole) : int64_t(whole);
    }
    if (value < low || value > high) {
        c.flags |= FPSCR_IOC;
        return uint32_t(value < low ? low : high);
    }
    if (inexact) c.flags |= FPSCR_IXC;
    return uint32_t(value);
}

// ---- Decoding --------------------------------------------------------------

enum class Op {
    Mla, Mls, Nmls, Nmla, Mul, Nmul, Add, Sub, Div,  // d, n, m
    Cpy, Abs, Neg, Sqrt,                             // d, m
    Cmp, CmpZero,                                    // d against m, or against +0
    Widen, Narrow,                                   // vcvt.f64.f32, vcvt.f32.f64
    FromInt, ToInt,                                  // vcvt between an integer in an s register and a value
};

struct Instruction {
    Op op;
    bool is_double;  // the format of the values (of the source for ToInt and Narrow)
    int d, n, m;     // register numbers: d<k> for a double operand, s<k> for a single one
    bool flag;       // Cmp: vcmpe; FromInt, ToInt: signed
    bool towards_zero;
};

// Register fields: Vd bits 15-12 with D bit 22, Vn 19-16 with N bit 7, Vm 3-0 with M bit 5.
// A single register is V:x, a double one V (x set would be d16-d31, which VFPv2 lacks).
struct Fields {
    uint32_t v, x;
    int single() const { return int(v << 1 | x); }
};

bool decode(uint32_t word, Instruction& out)
{
    constexpr uint32_t CDP_MASK = 0x0F00'0E10, CDP_VFP = 0x0E00'0A00;  // cp10/cp11 data processing
    if ((word & CDP_MASK) != CDP_VFP) return false;
    const Fields d{(word >> 12) & 15, (word >> 22) & 1}, n{(word >> 16) & 15, (word >> 7) & 1},
        m{word & 15, (word >> 5) & 1};
    const bool dbl = (word >> 8) & 1, op6 = (word >> 6) & 1;
    out = Instruction{Op::Add, dbl, 0, 0, 0, false, false};
    // Each operand of the instruction's format, and the others as given.
    auto reg = [](const Fields& f, bool is_double, int& r) {
        if (is_double && f.x) return false;
        r = is_double ? int(f.v) : f.single();
        return true;
    };
    const uint32_t opc1 = (word >> 20) & 0xB;  // bits 23, 21, 20 (bit 22 is D)
    static constexpr Op THREE_OPERANDS[][2] = {
        {Op::Mla, Op::Mls}, {Op::Nmls, Op::Nmla}, {Op::Mul, Op::Nmul}, {Op::Add, Op::Sub}};
    if (opc1 <= 3 || (opc1 == 8 && !op6)) {
        out.op = opc1 == 8 ? Op::Div : THREE_OPERANDS[opc1][op6];
        return reg(d, dbl, out.d) && reg(n, dbl, out.n) && reg(m, dbl, out.m);
    }
    if (opc1 != 0xB || !op6) return false;  // op6 clear: VFPv3's vmov immediate
    const bool bit7 = n.x;
    switch (n.v) {  // opc2
    case 0:
        out.op = bit7 ? Op::Abs : Op::Cpy;
        return reg(d, dbl, out.d) && reg(m, dbl, out.m);
    case 1:
        out.op = bit7 ? Op::Sqrt : Op::Neg;
        return reg(d, dbl, out.d) && reg(m, dbl, out.m);
    case 4:
        out.op = Op::Cmp;
        out.flag = bit7;
        return reg(d, dbl, out.d) && reg(m, dbl, out.m);
    case 5:
        out.op = Op::CmpZero;
        out.flag = bit7;
        return m.v == 0 && m.x == 0 && reg(d, dbl, out.d);
    case 7:
        if (!bit7) return false;
        out.op = dbl ? Op::Narrow : Op::Widen;
        return reg(d, !dbl, out.d) && reg(m, dbl, out.m);
    case 8:
        out.op = Op::FromInt;
        out.flag = bit7;
        return reg(d, dbl, out.d) && reg(m, false, out.m);
    case 12:
    case 13:
        out.op = Op::ToInt;
        out.flag = n.v == 13;
        out.towards_zero = bit7;
        return reg(d, false, out.d) && reg(m, dbl, out.m);
    default:
        return false;
    }
}

// ---- Execution -------------------------------------------------------------

uint64_t get(const VfpRegisterFile& r, bool is_double, int index)
{
    if (!is_double) return r.s[index];
    return uint64_t(r.s[2 * index]) | uint64_t(r.s[2 * index + 1]) << 32;
}

void set(VfpRegisterFile& r, bool is_double, int index, uint64_t value)
{
    if (!is_double) {
        r.s[index] = uint32_t(value);
        return;
    }
    r.s[2 * index] = uint32_t(value);
    r.s[2 * index + 1] = uint32_t(value >> 32);
}

bool vector_capable(Op op) { return op <= Op::Sqrt; }

// One iteration, on registers d, n, m of the instruction's format.
void execute(VfpRegisterFile& r, const Instruction& in, Context& c, int d, int n, int m)
{
    const Format& f = in.is_double ? DOUBLE : SINGLE;
    const bool dbl = in.is_double;
    switch (in.op) {
    case Op::Widen: set(r, true, d, widen(c, get(r, false, m))); return;
    case Op::Narrow: set(r, false, d, narrow(c, get(r, true, m))); return;
    case Op::FromInt: set(r, dbl, d, from_integer(f, c, r.s[m], in.flag)); return;
    case Op::ToInt: r.s[d] = to_integer(f, c, get(r, dbl, m), in.flag, in.towards_zero); return;
    default: break;
    }
    // The rest: every register in the instruction's format.
    const uint64_t a = get(r, dbl, n), b = get(r, dbl, m), acc = get(r, dbl, d);
    uint64_t result = 0;
    switch (in.op) {
    case Op::Mla: result = add(f, c, acc, multiply(f, c, a, b), false); break;
    case Op::Mls: result = add(f, c, acc, multiply(f, c, a, b) ^ f.sign(), false); break;
    case Op::Nmls: result = add(f, c, acc ^ f.sign(), multiply(f, c, a, b), false); break;
    case Op::Nmla: result = add(f, c, acc ^ f.sign(), multiply(f, c, a, b) ^ f.sign(), false); break;
    case Op::Mul: result = multiply(f, c, a, b); break;
    case Op::Nmul: result = multiply(f, c, a, b) ^ f.sign(); break;
    case Op::Add: result = add(f, c, a, b, false); break;
    case Op::Sub: result = add(f, c, a, b, true); break;
    case Op::Div: result = divide(f, c, a, b); break;
    case Op::Cpy: result = b; break;
    case Op::Abs: result = b & ~f.sign(); break;
    case Op::Neg: result = b ^ f.sign(); break;
    case Op::Sqrt: result = square_root(f, c, b); break;
    case Op::Cmp:
    case Op::CmpZero: {
        const uint32_t nzcv = compare_values(f, c, acc, in.op == Op::Cmp ? b : 0, in.flag);
        r.fpscr = (r.fpscr & ~(0xFu << FPSCR_NZCV_SHIFT)) | nzcv << FPSCR_NZCV_SHIFT;
        return;
    }
    default: return;  // the conversions, above
    }
    set(r, dbl, d, result);
}

// Short vectors (FPSCR.LEN, STRIDE): registers come in banks of 8 singles
// or 4 doubles, and wrap within their bank. A destination in the first bank
// makes the instruction scalar; otherwise n steps with d, and m does unless
// it is in the first bank (one scalar for every iteration). iterations 0:
// as many as FPSCR.LEN gives.
void run(VfpRegisterFile& r, const Instruction& in, Context& c, int iterations)
{
    const int bank = in.is_double ? 4 : 8;
    const int length = int((r.fpscr >> FPSCR_LEN_SHIFT) & 7) + 1;
    const int stride = ((r.fpscr >> FPSCR_STRIDE_SHIFT) & 3) == 3 ? 2 : 1;
    const bool vector = vector_capable(in.op) && length > 1 && in.d >= bank;
    if (!vector) {
        execute(r, in, c, in.d, in.n, in.m);
        return;
    }
    if (iterations == 0) iterations = length;
    auto step = [&](int reg, int i) { return (reg & -bank) | ((reg + i * stride) & (bank - 1)); };
    for (int i = 0; i < iterations; ++i)
        execute(r, in, c, step(in.d, i), step(in.n, i), in.m < bank ? in.m : step(in.m, i));
}

}  // namespace

int lubench_complete_vfp_bounce(VfpRegisterFile* regs, const VfpExceptionState* state, uint32_t trigger)
{
    if (!regs || !state) return 0;
    if (regs->fpscr & (FPSCR_TRAP_ENABLES | FPSCR_FZ | FPSCR_RMODE)) return 0;
    const bool ex = state->fpexc & FPEXC_EX, dex = state->fpexc & FPEXC_DEX;
    if (ex == dex) return 0;
    Instruction first, second;
    const bool has_second = ex && (state->fpexc & FPEXC_FP2V);
    if (!decode(ex ? state->fpinst : trigger, first)) return 0;
    if (has_second && !decode(state->fpinst2, second)) return 0;

    // An EX bounce: FPINST's register fields already name the iteration that
    // bounced; VECITR counts those left after it, less one, modulo 8.
    const int vecitr = int((state->fpexc >> FPEXC_VECITR_SHIFT) & FPEXC_VECITR_MASK);
    // Decoded and accepted: nothing below refuses, so the registers are
    // worked on in place.
    Context c{0, (regs->fpscr & FPSCR_DN) != 0};
    run(*regs, first, c, ex ? (vecitr + 1) % 8 + 1 : 0);
    if (has_second) run(*regs, second, c, 0);
    regs->fpscr |= c.flags;
    return 1;
}
