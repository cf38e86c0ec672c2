/*
 * The forms of operator new defined here all end in Allocate, which adds to one shared tally while
 * the flag is set, and the forms of operator delete pass the block to free without counting. A
 * measurement is Start, the code under test, then Stop: Start zeroes the tally, and Stop returns a
 * copy of it.
 */
#include "bench/alloc_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench::alloc {
namespace {
bool g_on = false;
Tally g_tally;
}  // namespace

void Start() {
    g_tally = Tally{};
    g_on = true;
}
Tally Stop() {
    g_on = false;
    return g_tally;
}

void* Allocate(std::size_t n, std::size_t align) {
    if (g_on) {
        // Counted before the allocation, so a request that then fails is included; bytes are as
        // requested, before rounding.
        ++g_tally.count;
        g_tally.bytes += n;
    }
    // aligned_alloc gets a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    // malloc(0) may return null, which would read as a failure.
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                                : std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace bench::alloc

using bench::alloc::Allocate;

void* operator new(std::size_t n) { return Allocate(n, 0); }
void* operator new[](std::size_t n) { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
