// The personality routines that the unwind index's compact entries name:
// every firmware unit carries unwind tables, for the call chain after a
// FAULT or PANIC line (drivers/call_chain.cpp reads them itself and never
// calls these). Weak, so that naming them does not pull libgcc's unwinder
// (about 9 KiB) into every image: where an image links the unwinder (a unit
// built with exceptions throws), libgcc's own take their place. An image
// that keeps no index at all (the serial loader) links them only to satisfy
// the tables it drops. 9 is _URC_FAILURE: no frame is unwound.
namespace {
constexpr int UNWIND_FAILURE = 9;
}  // namespace

extern "C" {

__attribute__((weak)) int __aeabi_unwind_cpp_pr0(int, void*, void*) { return UNWIND_FAILURE; }
__attribute__((weak)) int __aeabi_unwind_cpp_pr1(int, void*, void*) { return UNWIND_FAILURE; }
__attribute__((weak)) int __aeabi_unwind_cpp_pr2(int, void*, void*) { return UNWIND_FAILURE; }

}  // extern "C"
