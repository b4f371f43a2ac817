#include "dsp/VectorMath.h"

#include "dsp/StereoPair.h"

namespace tolvo::vmath
{
namespace
{
template <typename V>
struct BitsOf;

template <>
struct BitsOf<Stereo>
{
    using type = long long __attribute__ ((vector_size (16)));
};

template <>
struct BitsOf<pack::Avx>
{
    using type = long long __attribute__ ((vector_size (32)));
};

// ln 2 split so that k ln2Hi is exact for any exponent k below 2^20: ln2Hi
// keeps the leading 33 bits of ln 2, ln2Lo is the rest.
constexpr double ln2Hi = 0x1.62e42feep-1;
constexpr double ln2Lo = 0x1.a39ef35793c76p-33;
constexpr double sqrtTwo = 1.4142135623730951;

// x = 2^e m with m in [sqrt 1/2, sqrt 2), f = m - 1 (exact), s = f / (2 + f):
// ln m = 2 atanh s = 2s + s R with R = z (2/3 + 2/5 z + 2/7 z^2 + ...), z = s^2.
// |s| < 0.1716 and the series stops at z^9, which leaves less than 3e-17 of
// ln m. The terms are combined so that f, which is exact, comes last:
// 2s = f - s f and s f = f^2 / 2 - s f^2 / 2.
template <typename V>
[[gnu::always_inline]] inline V naturalLog (V x) noexcept
{
    using Bits = typename BitsOf<V>::type;
    const Bits bits = (Bits) x;
    V m = (V) ((bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
    // The biased exponent as a double: its bits placed under 2^52, less 2^52.
    V e = (V) (((bits >> 52) & 0x7ff) | 0x4330000000000000LL) - (0x1p52 + 1023.0);
    const auto high = m > sqrtTwo;
    m = high ? m * 0.5 : m;
    e = high ? e + 1.0 : e;

    const V f = m - 1.0;
    const V halfSquare = 0.5 * f * f;
    const V s = f / (2.0 + f);
    const V z = s * s;
    V r = V{} + 2.0 / 19.0;
    r = 2.0 / 17.0 + z * r;
    r = 2.0 / 15.0 + z * r;
    r = 2.0 / 13.0 + z * r;
    r = 2.0 / 11.0 + z * r;
    r = 2.0 / 9.0 + z * r;
    r = 2.0 / 7.0 + z * r;
    r = 2.0 / 5.0 + z * r;
    r = 2.0 / 3.0 + z * r;
    r = z * r;
    return e * ln2Hi - ((halfSquare - (s * (halfSquare + r) + e * ln2Lo)) - f);
}

// x = k ln 2 + r with k an integer and |r| <= ln 2 / 2: e^x = 2^k e^r, e^r =
// 1 + (r + r^2 p) with p the Taylor series from 1/2! to 1/13! (the first term
// left out is below 5e-18). The power of two goes straight into the exponent.
template <typename V>
[[gnu::always_inline]] inline V exponential (V x) noexcept
{
    using Bits = typename BitsOf<V>::type;
    // Adding 1.5 * 2^52 rounds to an integer, which then sits in the low bits.
    constexpr double shifter = 0x1.8p52;
    const V shifted = x * 1.4426950408889634 + shifter;
    const V k = shifted - shifter;
    const Bits kBits = (Bits) shifted - (Bits) (V{} + shifter);
    const V r = (x - k * ln2Hi) - k * ln2Lo;

    constexpr double factorialInverses[] = { 1.0 / 2,          1.0 / 6,           1.0 / 24,
                                             1.0 / 120,        1.0 / 720,         1.0 / 5040,
                                             1.0 / 40320,      1.0 / 362880,      1.0 / 3628800.0,
                                             1.0 / 39916800.0, 1.0 / 479001600.0, 1.0 / 6227020800.0 };
    V p = V{} + factorialInverses[11];
    for (int j = 10; j >= 0; --j)
        p = factorialInverses[j] + r * p;
    const V y = 1.0 + (r + r * r * p);
    return (V) ((Bits) y + (kBits << 52));
}

struct Log
{
    template <typename V>
    [[gnu::always_inline]] static V of (V x) noexcept
    {
        return naturalLog (x);
    }
    // An argument whose result nobody reads.
    static constexpr double filler = 1.0;
};

struct Exp
{
    template <typename V>
    [[gnu::always_inline]] static V of (V x) noexcept
    {
        return exponential (x);
    }
    static constexpr double filler = 0.0;
};

// Whole vectors first, then the last few values in a vector filled up with a
// harmless argument.
template <typename V, typename Function>
[[gnu::always_inline]] inline void apply (const double* in, double* out, int n) noexcept
{
    constexpr int width = sizeof (V) / sizeof (double);
    int i = 0;
    for (; i + width <= n; i += width)
    {
        V x;
        __builtin_memcpy (&x, in + i, sizeof (V));
        const V y = Function::of (x);
        __builtin_memcpy (out + i, &y, sizeof (V));
    }
    if (i < n)
    {
        V x = V{} + Function::filler;
        for (int j = 0; j < n - i; ++j)
            x[j] = in[i + j];
        const V y = Function::of (x);
        for (int j = 0; j < n - i; ++j)
            out[i + j] = y[j];
    }
}

template <typename Function>
__attribute__ ((target ("avx2"))) void applyAvx (const double* in, double* out, int n) noexcept
{
    apply<pack::Avx, Function> (in, out, n);
}
} // namespace

void naturalLogs (const double* in, double* out, int n, simd::Path path) noexcept
{
    if (path != simd::Path::sse2)
        applyAvx<Log> (in, out, n);
    else
        apply<Stereo, Log> (in, out, n);
}

void exponentials (const double* in, double* out, int n, simd::Path path) noexcept
{
    if (path != simd::Path::sse2)
        applyAvx<Exp> (in, out, n);
    else
        apply<Stereo, Exp> (in, out, n);
}

} // namespace tolvo::vmath
