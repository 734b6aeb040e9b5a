// SPDX-License-Identifier: GPL-2.0-or-later
// The C++ allocation operators of maruvane-rtcheck.so: every form of
// operator new and delete, counted as allocations and frees like malloc and
// free (see rtcheck.c).
#include <cstddef>
#include <new>

extern "C" {
void* maruvane_rt_allocate(std::size_t size, std::size_t alignment, const char* name);
void maruvane_rt_release(void* p, const char* name);
}

#define EXPORT __attribute__((visibility("default")))

namespace {

void* allocate(std::size_t size, std::size_t alignment, const char* name) {
    void* p = maruvane_rt_allocate(size ? size : 1, alignment, name);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocateNoThrow(std::size_t size, std::size_t alignment, const char* name) noexcept {
    return maruvane_rt_allocate(size ? size : 1, alignment, name);
}

constexpr const char* kNew = "operator new";
constexpr const char* kDelete = "operator delete";

std::size_t alignmentOf(std::align_val_t a) { return static_cast<std::size_t>(a); }

}  // namespace

EXPORT void* operator new(std::size_t n) { return allocate(n, 0, kNew); }
EXPORT void* operator new[](std::size_t n) { return allocate(n, 0, kNew); }
EXPORT void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocateNoThrow(n, 0, kNew);
}
EXPORT void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocateNoThrow(n, 0, kNew);
}
EXPORT void* operator new(std::size_t n, std::align_val_t a) {
    return allocate(n, alignmentOf(a), kNew);
}
EXPORT void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate(n, alignmentOf(a), kNew);
}
EXPORT void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow(n, alignmentOf(a), kNew);
}
EXPORT void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateNoThrow(n, alignmentOf(a), kNew);
}

EXPORT void operator delete(void* p) noexcept { maruvane_rt_release(p, kDelete); }
EXPORT void operator delete[](void* p) noexcept { maruvane_rt_release(p, kDelete); }
EXPORT void operator delete(void* p, std::size_t) noexcept { maruvane_rt_release(p, kDelete); }
EXPORT void operator delete[](void* p, std::size_t) noexcept { maruvane_rt_release(p, kDelete); }
EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept {
    maruvane_rt_release(p, kDelete);
}
EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept {
    maruvane_rt_release(p, kDelete);
}
EXPORT void operator delete(void* p, std::align_val_t) noexcept { maruvane_rt_release(p, kDelete); }
EXPORT void operator delete[](void* p, std::align_val_t) noexcept {
    maruvane_rt_release(p, kDelete);
}
EXPORT void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    maruvane_rt_release(p, kDelete);
}
EXPORT void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    maruvane_rt_release(p, kDelete);
}
EXPORT void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    maruvane_rt_release(p, kDelete);
}
EXPORT void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    maruvane_rt_release(p, kDelete);
}
