// The VFP bounce support code on the target, with libgcc's own soft-float
// routines, against the emulator's VFP, which computes subnormals and NaNs
// in full (as the VFP architecture defines them: tininess before rounding,
// a signalling NaN first) and never bounces:
//   1. every case of vfp_support_cases.S on a table of operands, with DN
//      clear and set: the support code's registers and FPSCR are the VFP's;
//   2. short vectors and pairs (FPINST2);
//   3. what a bounce costs, in instructions on the instruction clock.
// CASE_ENTRY instead runs VFP instructions with the unit off, for a
// debugger to make them bounces as the support code's entry reads them
// (tests/emu/vfp_bounce_test.py).
// Each check prints a line; main returns 0 only if all are right.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "drivers/timer.h"
#include "startup/vfp.h"

#define CASE_ENTRY 1

extern "C" {
void run_native(VfpRegisterFile* registers, uint32_t instruction);
int ex_trigger(void);
int dex_trigger(void);
extern const uint32_t double_cases[], double_cases_end[];
extern const uint32_t single_cases[], single_cases_end[];
extern const uint32_t vector_cases[], vector_cases_end[];
}

namespace {

int failures = 0;

void expect(bool ok, const char* what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

constexpr uint32_t SCALAR_EX = FPEXC_EN | FPEXC_EX | (7u << FPEXC_VECITR_SHIFT);

// Operands: zeros, ones, subnormals, the smallest normals and values just
// below them, values whose products or quotients land among the subnormals,
// the largest values, infinities, quiet and signalling NaNs with payloads;
// then pseudo-random ones near the subnormal range.
constexpr uint64_t DOUBLE_VALUES[] = {
    0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000,
    0x3FD5555555555555, 0x4008000000000000, 0xC01E000000000000,
    0x0000000000000001, 0x8000000000000001, 0x000FFFFFFFFFFFFF, 0x0008000000000001, 0x800000000000FFFF,
    0x0010000000000000, 0x8010000000000000, 0x0018000000000000, 0x3FEFFFFFFFFFFFFF,
    0x2000000000000000, 0x1FFFFFFFFFFFFFFF, 0x5FE0000000000001, 0x41E0000000000000, 0xC1E0000000000000,
    0x41EFFFFFFFFFFFFF, 0x41F0000000000000, 0x4004000000000000, 0x3FE0000000000000, 0xBFE8000000000000,
    0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF, 0x7FF0000000000000, 0xFFF0000000000000,
    0x7FF8000000000001, 0xFFF8000000000002, 0x7FF0000000000011, 0xFFF4000000000022,
    0x380FFFFFF0000000, 0x36A0000000000000, 0x3810000000000000,
};
constexpr uint32_t SINGLE_VALUES[] = {
    0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3EAAAAAB, 0x40400000, 0xC0F00000,
    0x00000001, 0x80000001, 0x007FFFFF, 0x00400001, 0x807F00FF,
    0x00800000, 0x80800000, 0x00C00000, 0x3F7FFFFF,
    0x20000000, 0x1FFFFFFF, 0x5F000001, 0x4F000000, 0xCF000000, 0x4F7FFFFF, 0x4F800000,
    0x40200000, 0x3F000000, 0xBF400000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000,
    0x7FC00001, 0xFFC00002, 0x7F800011, 0xFFA00022,
    0x7FFFFFFF, 0x01000001, 0x00FFFFFF, 0xFFFFFFFF, 0x80000081,
};
constexpr int RANDOM_VALUES = 12;
constexpr int DOUBLES = sizeof DOUBLE_VALUES / sizeof DOUBLE_VALUES[0] + RANDOM_VALUES;
constexpr int SINGLES = sizeof SINGLE_VALUES / sizeof SINGLE_VALUES[0] + RANDOM_VALUES;
uint64_t doubles[DOUBLES];
uint32_t singles[SINGLES];

uint32_t random_state = 12345;
uint32_t random_word()
{
    random_state = random_state * 1103515245u + 12345u;
    return random_state;
}

void make_values()
{
    int n = 0;
    for (uint64_t v : DOUBLE_VALUES) doubles[n++] = v;
    // Exponents: subnormal, the lowest normals, about sqrt of the smallest
    // normal (products land below it), 1, and high.
    constexpr uint32_t DOUBLE_EXPONENTS[] = {0, 1, 2, 0x1E5, 0x1FF, 0x3FF, 0x5FF, 0x7FE};
    constexpr uint32_t SINGLE_EXPONENTS[] = {0, 1, 2, 0x2F, 0x3F, 0x7F, 0xBF, 0xFE};
    for (int i = 0; i < RANDOM_VALUES; ++i) {
        const uint64_t high = random_word(), low = random_word();
        const uint64_t exponent = DOUBLE_EXPONENTS[random_word() >> 29];
        doubles[n++] = (high & 0x8000'0000) << 32 | exponent << 52 | (high & 0xFFFFF) << 32 | low;
    }
    n = 0;
    for (uint32_t v : SINGLE_VALUES) singles[n++] = v;
    for (int i = 0; i < RANDOM_VALUES; ++i) {
        const uint32_t word = random_word();
        singles[n++] = (word & 0x8000'0000) | SINGLE_EXPONENTS[random_word() >> 29] << 23 | (word & 0x7FFFFF);
    }
}

void base_registers(VfpRegisterFile& r)
{
    for (int i = 0; i < 32; ++i) r.s[i] = 0x3F80'0000u + uint32_t(i) * 0x0001'0101u;  // distinct, normal
    r.fpscr = 0;
}

void set_double(VfpRegisterFile& r, int k, uint64_t v)
{
    r.s[2 * k] = uint32_t(v);
    r.s[2 * k + 1] = uint32_t(v >> 32);
}

int shown = 0;

// One case: the support code's registers against the VFP's.
bool same_as_native(const VfpRegisterFile& start, uint32_t instruction, uint32_t fpexc, bool pair)
{
    VfpRegisterFile native = start, support = start;
    run_native(&native, instruction);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(instruction);
    const VfpExceptionState state{fpexc | (pair ? uint32_t(FPEXC_FP2V) : 0u), words[0], pair ? words[1] : 0};
    const int completed = lubench_complete_vfp_bounce(&support, &state, 0);
    if (completed && memcmp(&native, &support, sizeof native) == 0) return true;
    if (shown++ < 8) {
        printf("differs: %08lx%s FPSCR %08lx completed %d\n", (unsigned long)words[0], pair ? " (pair)" : "",
               (unsigned long)start.fpscr, completed);
        for (int i = 0; i < 32; ++i)
            if (native.s[i] != support.s[i] || start.s[i] != native.s[i])
                printf("  s%d: %08lx -> VFP %08lx, support %08lx\n", i, (unsigned long)start.s[i],
                       (unsigned long)native.s[i], (unsigned long)support.s[i]);
        printf("  FPSCR: VFP %08lx, support %08lx\n", (unsigned long)native.fpscr, (unsigned long)support.fpscr);
    }
    return false;
}

// Every case of a table on every pair of operands, with DN clear and set.
void scalar_cases(const char* name, const uint32_t* begin, const uint32_t* end, bool is_double)
{
    int cases = 0, differ = 0;
    for (const uint32_t* c = begin; c < end; ++c)
        for (uint32_t fpscr : {uint32_t{0}, uint32_t{FPSCR_DN}})
            for (int i = 0; i < (is_double ? DOUBLES : SINGLES); ++i)
                for (int j = 0; j < (is_double ? DOUBLES : SINGLES); ++j) {
                    VfpRegisterFile r;
                    base_registers(r);
                    r.fpscr = fpscr;
                    if (is_double) {
                        set_double(r, 1, doubles[i]);
                        set_double(r, 2, doubles[j]);
                        set_double(r, 3, doubles[(i * 7 + j) % DOUBLES]);
                    } else {
                        r.s[9] = singles[i];
                        r.s[2] = singles[j];
                        r.s[7] = singles[(i * 7 + j) % SINGLES];
                    }
                    ++cases;
                    if (!same_as_native(r, *c, SCALAR_EX, false)) ++differ;
                }
    printf("%s: %d cases, %d differ\n", name, cases, differ);
    expect(differ == 0 && cases > 0, name);
}

// Short vectors of length 2 to 4, strides 1 and 2; all iterations left
// (VECITR the length less two), registers filled from the operands.
void vector_and_pair_cases()
{
    int cases = 0, differ = 0;
    for (const uint32_t* c = vector_cases; c < vector_cases_end; ++c) {
        const bool pair = (c - vector_cases) >= 7;
        const bool single = (*reinterpret_cast<const uint32_t*>(*c) & 0xF00) == 0xA00;
        for (uint32_t length = 2; length <= 4; ++length)
            for (uint32_t stride : {uint32_t{0}, uint32_t{3}}) {
                if (stride == 3 && length > 2) continue;  // stride 2 within a bank of 4 doubles
                // QEMU 7.2 steps single registers by 4, not 2, under stride 2
                // (measured): the host tests prove that case.
                if (stride == 3 && single) continue;
                for (int round = 0; round < 40; ++round) {
                    VfpRegisterFile r;
                    for (int k = 0; k < 16; ++k) set_double(r, k, doubles[random_word() % DOUBLES]);
                    for (int k = 0; k < 32; k += 3) r.s[k] = singles[random_word() % SINGLES];
                    r.fpscr = (length - 1) << FPSCR_LEN_SHIFT | stride << FPSCR_STRIDE_SHIFT;
                    const uint32_t fpexc = FPEXC_EN | FPEXC_EX | ((length - 2) & 7) << FPEXC_VECITR_SHIFT;
                    ++cases;
                    if (!same_as_native(r, *c, fpexc, pair)) ++differ;
                }
            }
    }
    printf("vectors and pairs: %d cases, %d differ\n", cases, differ);
    expect(differ == 0 && cases > 0, "short vectors and FPINST2 as the VFP runs them");
}

uint32_t read_fpexc()
{
    uint32_t v;
    asm volatile("vmrs %0, fpexc" : "=r"(v));
    return v;
}

uint32_t read_fpscr()
{
    uint32_t v;
    asm volatile("vmrs %0, fpscr" : "=r"(v));
    return v;
}

// What lubench_complete_vfp_bounce costs, less the copy of the registers: on the
// instruction clock 1 us is 1,000 instructions, so 1,000 calls take as many
// microseconds as one call takes instructions.
constexpr int COST_CALLS = 1000;

struct Cost {
    const char* name;
    uint32_t word;
    uint64_t d1, d2, d3;
    uint32_t fpscr;
};

void costs()
{
    constexpr uint64_t SUBNORMAL = 0x0000'8000'0000'0001, ONE_THIRD = 0x3FD5'5555'5555'5555;
    constexpr uint64_t SMALL = 0x2000'0000'0000'0001;  // its square is subnormal
    constexpr Cost COSTS[] = {
        {"vadd.f64", 0xEE31'3B02, SUBNORMAL, ONE_THIRD, 0, 0},
        {"vmul.f64", 0xEE21'3B02, SMALL, SMALL, 0, 0},
        {"vmla.f64", 0xEE01'3B02, SMALL, SMALL, SUBNORMAL, 0},
        {"vdiv.f64", 0xEE81'3B02, SUBNORMAL, ONE_THIRD, 0, 0},
        {"vsqrt.f64", 0xEEB1'3BC2, 0, SUBNORMAL, 0, 0},
        {"vcmp.f64", 0xEEB4'3B42, 0, SUBNORMAL, SUBNORMAL, 0},
        {"vadd.f32", 0xEE74'3A81, 0, 0x0000'0000'0000'0001, 0, 0},
        {"vcvt.f32.f64", 0xEEF7'3BC2, 0, SMALL, 0, 0},
        {"vmul.f64, 4 iterations", 0xEE28'4B0C, 0, 0, 0, 3u << FPSCR_LEN_SHIFT},
    };
    for (const Cost& c : COSTS) {
        VfpRegisterFile start;
        base_registers(start);
        set_double(start, 1, c.d1);
        set_double(start, 2, c.d2);
        set_double(start, 3, c.d3);
        for (int k = 8; k < 16; ++k) set_double(start, k, SMALL);
        start.s[9] = 0x0000'0003;
        start.fpscr = c.fpscr;
        const uint32_t vecitr = c.fpscr ? 2u : 7u;
        const VfpExceptionState state{FPEXC_EN | FPEXC_EX | vecitr << FPEXC_VECITR_SHIFT, c.word, 0};
        static volatile VfpRegisterFile r;
        uint64_t t0 = get_systime();
        for (int i = 0; i < COST_CALLS; ++i) {
            VfpRegisterFile copy = start;
            asm volatile("" : : "r"(&copy) : "memory");
        }
        const uint64_t copies = get_systime() - t0;
        int completed = 1;
        t0 = get_systime();
        for (int i = 0; i < COST_CALLS; ++i) {
            VfpRegisterFile copy = start;
            completed &= lubench_complete_vfp_bounce(&copy, &state, 0);
            asm volatile("" : : "r"(&copy) : "memory");
        }
        const uint64_t calls = get_systime() - t0;
        printf("cost %s: %lu instructions\n", c.name, (unsigned long)(calls - copies));
        expect(completed, c.name);
        (void)r;
    }
}

// Two bounces through the undefined-instruction vector, made so by a
// debugger: an EX bounce of FPINST vdiv.f64 d3, d1, d2 (5e-324 / 3 is 0,
// inexact and tiny) and FPINST2 vmul.f64 d4, d1, d2 (1.5e-323, exact),
// whose trigger copies d4 to d5; then a DEX bounce of vmul.f64 d6, d1, d2;
// then an EX bounce the support code leaves to the report.
void entry()
{
    asm volatile("vmsr fpscr, %0" : : "r"(0));
    volatile double smallest = 5e-324, three = 3.0, zero = 0.0;
    asm volatile("vmov.f64 d1, %P0\n vmov.f64 d2, %P1\n vmov.f64 d3, %P2\n vmov.f64 d4, %P2\n"
                 " vmov.f64 d5, %P2\n vmov.f64 d6, %P2"
                 : : "w"(double(smallest)), "w"(double(three)), "w"(double(zero)) : "d1", "d2", "d3", "d4", "d5", "d6");
    const int ex_kept = ex_trigger();
    const uint32_t ex_fpexc = read_fpexc(), ex_fpscr = read_fpscr();
    const int dex_kept = dex_trigger();
    uint64_t d3, d4, d5, d6;
    asm volatile("vmov %Q0, %R0, d3" : "=r"(d3));
    asm volatile("vmov %Q0, %R0, d4" : "=r"(d4));
    asm volatile("vmov %Q0, %R0, d5" : "=r"(d5));
    asm volatile("vmov %Q0, %R0, d6" : "=r"(d6));
    printf("EX: FPEXC %08lx FPSCR %08lx registers %s\n", (unsigned long)ex_fpexc, (unsigned long)ex_fpscr,
           ex_kept ? "kept" : "changed");
    printf("DEX: FPEXC %08lx FPSCR %08lx registers %s\n", (unsigned long)read_fpexc(),
           (unsigned long)read_fpscr(), dex_kept ? "kept" : "changed");
    printf("d3 %016llx d4 %016llx d5 %016llx d6 %016llx\n", (unsigned long long)d3, (unsigned long long)d4,
           (unsigned long long)d5, (unsigned long long)d6);
    expect(ex_kept && dex_kept && ex_fpexc == FPEXC_EN && ex_fpscr == (FPSCR_UFC | FPSCR_IXC) && d3 == 0 &&
               d4 == 3 && d5 == 3 && d6 == 3,
           "bounces completed through the vector");
    // Under round towards minus infinity the support code completes
    // nothing: the FAULT report names the trigger.
    asm volatile("vmsr fpscr, %0" : : "r"(2u << 22));
    printf("a bounce under round towards minus infinity\n");
    ex_trigger();
    printf("FAILED: the bounce returned\n");
}

}  // namespace

int main()
{
#if defined(CASE) && CASE == CASE_ENTRY
    entry();
#else
    make_values();
    scalar_cases("double precision as the VFP computes it", double_cases, double_cases_end, true);
    scalar_cases("single precision as the VFP computes it", single_cases, single_cases_end, false);
    vector_and_pair_cases();
    costs();
#endif
    return failures;
}
