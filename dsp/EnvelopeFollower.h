#pragma once

#include <cmath>

namespace tolvo
{

// Peak envelope with one-pole attack and release and a hold between them: after
// the input last rose, the value stays put for `holdSamples` frames before it
// starts to release.
struct EnvelopeFollower
{
    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    double value = 0.0;
    int holdSamples = 0;
    int holdCounter = 0;

    void configure (double attackMs, double releaseMs, double holdMs, double sampleRate) noexcept
    {
        attackCoef = std::exp (-1.0 / (std::fmax (0.01, attackMs) * 0.001 * sampleRate));
        releaseCoef = std::exp (-1.0 / (std::fmax (0.1, releaseMs) * 0.001 * sampleRate));
        holdSamples = static_cast<int> (std::lround (holdMs * 0.001 * sampleRate));
    }

    void reset() noexcept
    {
        value = 0.0;
        holdCounter = 0;
    }

    double tick (double input) noexcept
    {
        if (input > value)
        {
            value = input + (value - input) * attackCoef;
            holdCounter = holdSamples;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            value = input + (value - input) * releaseCoef;
        }
        return value;
    }
};

} // namespace tolvo
