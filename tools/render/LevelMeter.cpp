#include "tools/render/LevelMeter.h"

#include <ebur128.h>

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

struct LevelMeter::Loudness
{
    ebur128_state* state = nullptr;
};

void LevelMeter::LoudnessDeleter::operator() (Loudness* meter) const noexcept
{
    if (meter->state != nullptr)
        ebur128_destroy (&meter->state);
    delete meter;
}

LevelMeter::LevelMeter() = default;
LevelMeter::~LevelMeter() = default;

bool LevelMeter::prepare (double sampleRate, int channels, int maxBlock, bool fullMetering)
{
    channelCount = std::clamp (channels, 1, 2);
    full = fullMetering;
    truePeakMeter.prepare (channelCount, maxBlock);
    interleaved.assign (static_cast<size_t> (maxBlock * channelCount), 0.0f);
    samplePeak = 0.0f;

    loudness.reset();
    if (!full)
        return true;
    loudness.reset (new Loudness);
    loudness->state =
        ebur128_init (static_cast<unsigned int> (channelCount), static_cast<unsigned long> (sampleRate),
                      EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    return loudness->state != nullptr;
}

void LevelMeter::add (const float* const* channels, int n)
{
    for (int c = 0; c < channelCount; ++c)
        samplePeak = std::max (samplePeak, absolutePeak (channels[c], n));
    if (!full)
        return;

    truePeakMeter.add (channels, n);

    if (channelCount == 1)
    {
        ebur128_add_frames_float (loudness->state, channels[0], static_cast<size_t> (n));
        return;
    }
    const float* left = channels[0];
    const float* right = channels[1];
    float* out = interleaved.data();
    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    ebur128_add_frames_float (loudness->state, out, static_cast<size_t> (n));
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
    double lufs = -std::numeric_limits<double>::infinity();
    if (loudness == nullptr || loudness->state == nullptr ||
        ebur128_loudness_global (loudness->state, &lufs) != EBUR128_SUCCESS || !std::isfinite (lufs))
        lufs = -std::numeric_limits<double>::infinity();
    levels.loudnessLufs = lufs;
    return levels;
}

} // namespace tolvo::render
