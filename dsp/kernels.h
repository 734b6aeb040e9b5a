// SPDX-License-Identifier: GPL-2.0-or-later
// Kernels: the inner loops of the effects, each written once as portable,
// branch-free C++ and compiled once per instruction set the processor may
// offer; the effect picks the widest its processor runs when it is built and
// calls that through a pointer on the audio path.
//
//   MARUVANE_KERNEL_BODY void shapeBody(const float* in, float* out, int32_t n, ...) { ... }
//   const kernels::Table<decltype(&shapeBody)> shape = kernels::compile<&shapeBody>();
//   ...
//   shape.best()(in, out, n, ...);      // or shape[kernels::Isa::Portable](...)
//
// The body is always inlined into one wrapper per instruction set, and the
// wrappers differ only in their target attribute, so the compiler vectorises
// the same source for SSE2 (the x86 baseline), AVX2 and AVX-512. The target
// attribute works with every compiler and platform we build for, Windows
// included, where run-time clones are not available. Other processors
// (aarch64) have one variant, their baseline, and every entry of the table
// points to it.
//
// Every variant gives the same bits as the portable one: the build never
// contracts into fused multiply-adds (target("avx2") does not enable them
// either), and the vectoriser keeps each operation and its order; it only
// puts several samples side by side. Reductions over floating-point values
// would change the order, so a body never sums or takes the extreme of
// floats across samples (integers are fine). tests/kernels runs every
// variant of every kernel against the portable one, bit for bit.
//
// A kernel is published as `extern const kernels::Table<Fn> name;` in its
// effect's header, made by compile<> (constant, so usable from any other
// file's start-up code). One table holds hand-written code instead:
// Sievenest's wavefront steps (sievenest/wavefront.h), whose AVX2 and
// AVX-512 entries are AVX2 intrinsics that run the four stages side by
// side, something the vectoriser does not find in the portable body; its
// figure against the compiled body is in sievenest/wavefront.cpp.
#pragma once

#include <cstdint>

#include "bits.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MARUVANE_KERNELS_X86 1
#define MARUVANE_TARGET_AVX2 __attribute__((target("avx2")))
#define MARUVANE_TARGET_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))
#else
#define MARUVANE_TARGET_AVX2
#define MARUVANE_TARGET_AVX512
#endif

// A kernel body: inlined into every variant, so that it is compiled for each.
#define MARUVANE_KERNEL_BODY inline __attribute__((always_inline))

namespace kernels {

// A float's bits and back. Bodies choose between values on their bits
// (masks the vectoriser keeps branch-free) and take magnitudes and signs
// there.
using maruvane::bitsOf;
using maruvane::fromBits;

enum class Isa : int32_t {
    Portable = 0,  // the target's baseline (SSE2 on x86, NEON on aarch64)
    Avx2 = 1,
    Avx512 = 2,  // F, VL, BW and DQ
};
constexpr int32_t kIsaCount = 3;

// "portable", "avx2", "avx512".
const char* isaName(Isa isa);

// Whether this processor, and the system's saving of its wide registers,
// can run isa's variant. Portable is always supported.
bool supported(Isa isa);

// The widest supported instruction set, detected on first use; effects ask
// when they are built, never on the audio path.
Isa best();

// A kernel's variants, one function pointer per instruction set.
template <class Fn>
struct Table {
    Fn variant[kIsaCount];
    Fn operator[](Isa isa) const { return variant[static_cast<int32_t>(isa)]; }
    // The variant for this processor. Look it up when the effect is built
    // and keep the pointer: best() is a function call, not free.
    Fn best() const { return (*this)[kernels::best()]; }
};

template <auto Body>
struct Compiled;

template <class R, class... Args, R (*Body)(Args...)>
struct Compiled<Body> {
    static R portable(Args... args) { return Body(args...); }
#ifdef MARUVANE_KERNELS_X86
    MARUVANE_TARGET_AVX2 static R avx2(Args... args) { return Body(args...); }
    MARUVANE_TARGET_AVX512 static R avx512(Args... args) { return Body(args...); }
#endif
};

// The table of Body's compilations.
template <auto Body>
constexpr Table<decltype(Body)> compile() {
    using C = Compiled<Body>;
#ifdef MARUVANE_KERNELS_X86
    return {{&C::portable, &C::avx2, &C::avx512}};
#else
    return {{&C::portable, &C::portable, &C::portable}};
#endif
}

}  // namespace kernels
