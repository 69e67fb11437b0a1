// operator new and delete in all their forms, on the C library's malloc. Out of
// memory, the throwing forms panic with the size asked (there are no
// exceptions to throw); the nothrow forms return null.
#include <malloc.h>
#include <stddef.h>
#include <stdint.h>

#include <new>

#include "runtime/panic.h"

namespace {

// A return address points just past the 4-byte ARM call, so 0x0000a1b8 less 4 gives the call
// itself, 0x0000a1b4.
constexpr uint32_t ARM_INSTRUCTION_BYTES = 4;

// malloc(0) may return null; new must give a distinct object.
size_t at_least_one(size_t size) { return size != 0 ? size : 1; }

// Null on failure is left to the caller: the throwing forms turn it into a panic, the nothrow
// forms hand it on.
void* allocate(size_t size) { return malloc(at_least_one(size)); }

void* allocate_aligned(size_t size, std::align_val_t alignment)
{
    // memalign's blocks go back through free like malloc's, so the aligned deletes below need no
    // separate path.
    return memalign(static_cast<size_t>(alignment), at_least_one(size));
}

// The address must be read in operator new itself: read here, it would point into operator new,
// not at the code that asked.
[[noreturn]] void out_of_memory(size_t size, void* return_address)
{
    // size is the request before at_least_one: a failed new of 0 bytes is reported as 0, though 1
    // was asked of malloc.
    lubench_panic(PANIC_OUT_OF_MEMORY,
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(return_address)) - ARM_INSTRUCTION_BYTES,
                  static_cast<uint32_t>(size));
}

}  // namespace

// noinline: each must see its own caller's return address.
[[gnu::noinline]] void* operator new(size_t size)
{
    void* p = allocate(size);
    if (!p) out_of_memory(size, __builtin_return_address(0));
    return p;
}

// Repeats the body instead of calling operator new, whose return address would then lie in this
// function.
[[gnu::noinline]] void* operator new[](size_t size)
{
    void* p = allocate(size);
    if (!p) out_of_memory(size, __builtin_return_address(0));
    return p;
}

[[gnu::noinline]] void* operator new(size_t size, std::align_val_t alignment)
{
    void* p = allocate_aligned(size, alignment);
    if (!p) out_of_memory(size, __builtin_return_address(0));
    return p;
}

[[gnu::noinline]] void* operator new[](size_t size, std::align_val_t alignment)
{
    void* p = allocate_aligned(size, alignment);
    if (!p) out_of_memory(size, __builtin_return_address(0));
    return p;
}

// Being noexcept, a null result makes the new expression skip the constructor and yield null.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_aligned(size, alignment);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_aligned(size, alignment);
}

// free ignores null, so deleting a null pointer does nothing.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
// The size is unused: free finds the block's extent from the pointer alone.
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
// The nothrow deletes run when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
