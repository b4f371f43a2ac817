#pragma once

#include <algorithm>

namespace tolvo
{

// The extremes of the published per-frame gains over a block, for meters. Each
// starts at 0 dB, so a block without shaping or limiting leaves them all at 0.
struct GainExtremes
{
    double attackMax = 0.0;
    double attackMin = 0.0;
    double sustainMax = 0.0;
    double sustainMin = 0.0;
    double limiterMin = 0.0;

    void includeShaping (double attackDb, double sustainDb) noexcept
    {
        attackMax = std::max (attackMax, attackDb);
        attackMin = std::min (attackMin, attackDb);
        sustainMax = std::max (sustainMax, sustainDb);
        sustainMin = std::min (sustainMin, sustainDb);
    }

    void includeLimiter (double limiterDb) noexcept { limiterMin = std::min (limiterMin, limiterDb); }

    void include (const GainExtremes& other) noexcept
    {
        attackMax = std::max (attackMax, other.attackMax);
        attackMin = std::min (attackMin, other.attackMin);
        sustainMax = std::max (sustainMax, other.sustainMax);
        sustainMin = std::min (sustainMin, other.sustainMin);
        includeLimiter (other.limiterMin);
    }
};

} // namespace tolvo
