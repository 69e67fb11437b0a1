// Host stand-ins for the soft-float routines of the ARM run-time ABI that
// the VFP bounce support code calls (libgcc's __aeabi_* on the target):
// the same operations, values passed as their bits, computed by the host's
// IEEE arithmetic (round to nearest). NaN operands never reach them.
#include <bit>
#include <cstdint>

namespace {

double d(uint64_t x) { return std::bit_cast<double>(x); }
float f(uint32_t x) { return std::bit_cast<float>(x); }
uint64_t db(double x) { return std::bit_cast<uint64_t>(x); }
uint32_t fb(float x) { return std::bit_cast<uint32_t>(x); }

}  // namespace

extern "C" {
uint64_t __aeabi_dmul(uint64_t a, uint64_t b) { return db(d(a) * d(b)); }
uint64_t __aeabi_ddiv(uint64_t a, uint64_t b) { return db(d(a) / d(b)); }
uint32_t __aeabi_fmul(uint32_t a, uint32_t b) { return fb(f(a) * f(b)); }
uint32_t __aeabi_fdiv(uint32_t a, uint32_t b) { return fb(f(a) / f(b)); }
uint32_t __aeabi_d2f(uint64_t a) { return fb(float(d(a))); }
uint64_t __aeabi_f2d(uint32_t a) { return db(double(f(a))); }
uint64_t __aeabi_i2d(int32_t a) { return db(double(a)); }
uint64_t __aeabi_ui2d(uint32_t a) { return db(double(a)); }
uint32_t __aeabi_i2f(int32_t a) { return fb(float(a)); }
uint32_t __aeabi_ui2f(uint32_t a) { return fb(float(a)); }
}
