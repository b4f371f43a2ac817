#pragma once

#include "dsp/Simd.h"

namespace tolvo::testsupport
{

// Forces one instruction path for whatever is prepared while it lives, and
// puts the previous one back.
class SimdPathScope
{
public:
    explicit SimdPathScope (simd::Path path) : saved (simd::activePath()) { simd::setActivePath (path); }
    ~SimdPathScope() { simd::setActivePath (saved); }
    SimdPathScope (const SimdPathScope&) = delete;
    SimdPathScope& operator= (const SimdPathScope&) = delete;

private:
    simd::Path saved;
};

} // namespace tolvo::testsupport
