// The report's loudness reads as libebur128 does when it keeps every block
// (the standard's gating done exactly): at other rates than 48 kHz, where the
// K-weighting must be designed anew, in mono and stereo, with both gates at
// work, and fed in blocks of any length.

#include "tools/render/LoudnessMeter.h"
#include "tools/DrumLoop.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace tolvo;
using namespace tolvo::render;

namespace
{
using Channels = std::vector<std::vector<float>>;

constexpr double pi = std::numbers::pi;

struct Case
{
    std::string what;
    double sampleRate;
    Channels audio;
};

// libebur128 without its histogram: every block's loudness is kept and gated.
double referenceLufs (const Case& c)
{
    const auto channels = static_cast<unsigned int> (c.audio.size());
    auto* state = ebur128_init (channels, static_cast<unsigned long> (c.sampleRate), EBUR128_MODE_I);
    std::vector<float> interleaved;
    for (size_t i = 0; i < c.audio.front().size(); ++i)
        for (const auto& channel : c.audio)
            interleaved.push_back (channel[i]);
    ebur128_add_frames_float (state, interleaved.data(), c.audio.front().size());
    double lufs = 0.0;
    if (ebur128_loudness_global (state, &lufs) != EBUR128_SUCCESS)
        lufs = std::numeric_limits<double>::quiet_NaN();
    ebur128_destroy (&state);
    return lufs;
}

double meterLufs (const Case& c, int blockSize)
{
    LoudnessMeter meter;
    if (!meter.prepare (c.sampleRate, static_cast<int> (c.audio.size())))
        return std::numeric_limits<double>::quiet_NaN();
    const int length = static_cast<int> (c.audio.front().size());
    for (int start = 0; start < length; start += blockSize)
    {
        const std::array<const float*, 2> block{ c.audio.front().data() + start,
                                                 c.audio.back().data() + start };
        meter.add (block.data(), std::min (blockSize, length - start));
    }
    return meter.integratedLufs();
}

std::vector<float> tone (double sampleRate, double seconds, double hz, double amplitude)
{
    std::vector<float> x (static_cast<size_t> (sampleRate * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] =
            static_cast<float> (amplitude * std::sin (2.0 * pi * hz * static_cast<double> (i) / sampleRate));
    return x;
}

Channels drums (double sampleRate, double seconds, double gain)
{
    const auto loop = signals::makeDrumLoop (sampleRate, seconds);
    Channels out (2);
    for (size_t i = 0; i < loop.frames(); ++i)
    {
        out[0].push_back (static_cast<float> (gain * loop.left[i]));
        out[1].push_back (static_cast<float> (gain * loop.right[i]));
    }
    return out;
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    all.push_back ({ "drums, stereo 48 kHz", 48000.0, drums (48000.0, 6.0, 1.0) });

    // Loud drums, then the same 30 dB down (which the relative gate leaves
    // out), then silence (which the absolute gate leaves out).
    auto gated = drums (44100.0, 4.0, 1.0);
    const auto quiet = drums (44100.0, 4.0, 0.0316);
    for (size_t c = 0; c < 2; ++c)
    {
        gated[c].insert (gated[c].end(), quiet[c].begin(), quiet[c].end());
        gated[c].resize (gated[c].size() + 88200, 0.0f);
    }
    all.push_back ({ "drums, a quiet part and silence, stereo 44.1 kHz", 44100.0, gated });

    // Where the high-pass and the shelf act, at a rate whose filters differ
    // most from 48 kHz.
    auto low = tone (96000.0, 3.0, 30.0, 0.5);
    const auto high = tone (96000.0, 3.0, 9000.0, 0.2);
    for (size_t i = 0; i < low.size(); ++i)
        low[i] += high[i];
    all.push_back ({ "30 Hz and 9 kHz tones, mono 96 kHz", 96000.0, { low } });

    signals::Noise noise (3);
    std::vector<float> hiss (static_cast<size_t> (22050 * 5));
    for (auto& x : hiss)
        x = static_cast<float> (0.25 * noise.next());
    all.push_back ({ "noise, mono 22.05 kHz", 22050.0, { hiss } });
    return all;
}
} // namespace

TEST (LoudnessMeter, ReadsAsTheStandardsGatedBlocksDoAtAnyRateAndChannelCount)
{
    for (const auto& c : cases())
    {
        const double expected = referenceLufs (c);
        ASSERT_TRUE (std::isfinite (expected)) << c.what;
        for (const int blockSize : { 512, 4801, 100000 })
            EXPECT_NEAR (meterLufs (c, blockSize), expected, 0.001) << c.what << ", blocks of " << blockSize;
    }
}

TEST (LoudnessMeter, SilenceAndFilesShorterThanOneBlockReadMinusInfinity)
{
    for (const double seconds : { 0.39, 3.0 })
    {
        const Case silence{ "silence", 48000.0,
                            Channels (2, std::vector<float> (static_cast<size_t> (48000 * seconds))) };
        EXPECT_EQ (meterLufs (silence, 512), -std::numeric_limits<double>::infinity()) << seconds << " s";
    }
    const Case shortTone{ "a short tone", 48000.0, { tone (48000.0, 0.39, 997.0, 0.5) } };
    EXPECT_EQ (meterLufs (shortTone, 512), -std::numeric_limits<double>::infinity());
}
