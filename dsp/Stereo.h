#pragma once

namespace tolvo
{

// Left and right in one 128-bit register. Element-wise arithmetic on it rounds
// exactly like the two scalar operations, so running both channels side by side
// changes speed, never results.
using Stereo = double __attribute__ ((vector_size (16)));

inline Stereo makeStereo (double left, double right) noexcept
{
    return Stereo{ left, right };
}

inline Stereo splat (double value) noexcept
{
    return Stereo{ value, value };
}

} // namespace tolvo
