#pragma once

#include "dsp/Simd.h"

namespace tolvo::vmath
{

// The natural logarithm and the exponential of whole arrays, several values
// per instruction: the detector takes a logarithm and the gain computer an
// exponential for nearly every frame, and one at a time through the C library
// they cost more than their filters. Both are within about one unit in the
// last place of the exact result (the C library's are too, so the two differ
// by that much at most), and they compute the same bits on every instruction
// path. out may be in.

// ln x[i] for finite x[i] > 0 (normal numbers).
void naturalLogs (const double* in, double* out, int n, simd::Path path) noexcept;

// e^x[i] for |x[i]| <= 700.
void exponentials (const double* in, double* out, int n, simd::Path path) noexcept;

} // namespace tolvo::vmath
