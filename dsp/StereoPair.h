#pragma once

#include "dsp/Stereo.h"

#include <type_traits>

// Functions below pass the 256-bit type by value. They are all inlined into
// functions compiled for AVX, so no call ever uses the AVX argument passing
// that the compiler warns about (the engine's library is built without the
// warning for the same reason).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tolvo
{

// Two stereo signals side by side, for a stage that runs two filter sections
// or two filter chains at once. Code written once for both packs below is
// compiled twice: for the AVX paths, where a pack is one 256-bit register, and
// for the baseline, where it is two 128-bit ones. Element-wise arithmetic
// rounds exactly like the scalar operations in either, so both compute the
// same bits and only the speed differs.
namespace pack
{
using Avx = double __attribute__ ((vector_size (32)));

struct Baseline
{
    Stereo first, second;
};

#define TOLVO_PACK_INLINE [[gnu::always_inline]] inline

TOLVO_PACK_INLINE Baseline operator+ (Baseline a, Baseline b) noexcept
{
    return { a.first + b.first, a.second + b.second };
}
TOLVO_PACK_INLINE Baseline operator- (Baseline a, Baseline b) noexcept
{
    return { a.first - b.first, a.second - b.second };
}
TOLVO_PACK_INLINE Baseline operator* (Baseline a, Baseline b) noexcept
{
    return { a.first * b.first, a.second * b.second };
}
TOLVO_PACK_INLINE Baseline operator* (double a, Baseline b) noexcept
{
    return { a * b.first, a * b.second };
}

template <typename Pack>
TOLVO_PACK_INLINE Pack join (Stereo first, Stereo second) noexcept
{
    if constexpr (std::is_same_v<Pack, Avx>)
        return __builtin_shufflevector (first, second, 0, 1, 2, 3);
    else
        return Baseline{ first, second };
}

template <typename Pack>
TOLVO_PACK_INLINE Pack splat (double first, double second) noexcept
{
    return join<Pack> (tolvo::splat (first), tolvo::splat (second));
}

TOLVO_PACK_INLINE Stereo first (Avx p) noexcept
{
    return __builtin_shufflevector (p, p, 0, 1);
}
TOLVO_PACK_INLINE Stereo second (Avx p) noexcept
{
    return __builtin_shufflevector (p, p, 2, 3);
}
TOLVO_PACK_INLINE Stereo first (const Baseline& p) noexcept
{
    return p.first;
}
TOLVO_PACK_INLINE Stereo second (const Baseline& p) noexcept
{
    return p.second;
}

// The sums of the two halves' elements: (p0 + p1, p2 + p3).
template <typename Pack>
TOLVO_PACK_INLINE Stereo halfSums (const Pack& p) noexcept
{
    const Stereo a = first (p);
    const Stereo b = second (p);
    return __builtin_shufflevector (a, b, 0, 2) + __builtin_shufflevector (a, b, 1, 3);
}

#undef TOLVO_PACK_INLINE
} // namespace pack

} // namespace tolvo

#pragma GCC diagnostic pop
