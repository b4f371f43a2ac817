#include "tools/render/LevelMeter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tolvo::render
{
namespace
{
float absolutePeak (const float* samples, int n) noexcept
{
    // Several running maxima vectorise; one would be a serial chain.
    std::array<float, 8> lanes{};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (size_t lane = 0; lane < lanes.size(); ++lane)
            lanes[lane] = std::max (lanes[lane], std::abs (samples[i + static_cast<int> (lane)]));
    for (; i < n; ++i)
        lanes[0] = std::max (lanes[0], std::abs (samples[i]));
    return *std::max_element (lanes.begin(), lanes.end());
}
} // namespace

double toDb (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

LevelMeter::LevelMeter() = default;
LevelMeter::~LevelMeter() = default;

bool LevelMeter::prepare (double sampleRate, int channels, int maxBlock, bool fullMetering)
{
    channelCount = std::clamp (channels, 1, 2);
    full = fullMetering;
    samplePeak = 0.0f;
    if (!full)
        return true;
    truePeakMeter.prepare (channelCount, maxBlock);
    return loudnessMeter.prepare (sampleRate, channelCount);
}

void LevelMeter::add (const float* const* channels, int n)
{
    for (int c = 0; c < channelCount; ++c)
        samplePeak = std::max (samplePeak, absolutePeak (channels[c], n));
    if (!full)
        return;
    truePeakMeter.add (channels, n);
    loudnessMeter.add (channels, n);
}

Levels LevelMeter::finish()
{
    if (!full)
    {
        const double notMeasured = std::numeric_limits<double>::quiet_NaN();
        return { toDb (samplePeak), notMeasured, notMeasured };
    }

    // The samples are points of the reconstruction too. An infinite sample,
    // which the interpolator holds at the finite one before it, stays on
    // record here as an infinite true peak.
    Levels levels;
    levels.samplePeakDb = toDb (samplePeak);
    levels.truePeakDb = toDb (std::max (truePeakMeter.finish(), samplePeak));
    const double lufs = loudnessMeter.integratedLufs();
    levels.loudnessLufs = std::isfinite (lufs) ? lufs : -std::numeric_limits<double>::infinity();
    return levels;
}

} // namespace tolvo::render
