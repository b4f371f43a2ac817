// Renders a synthesized drum loop through the transient engine with a punchy
// setting and writes the dry and the shaped loop as WAV files, so the effect can
// be heard side by side.

#include "dsp/TransientEngine.h"
#include "tools/DrumLoop.h"
#include "tools/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double loopSeconds = 8.0;
constexpr int blockSize = 512;

tolvo::EngineSettings punchySettings()
{
    tolvo::EngineSettings settings;
    settings.attackAmount = 0.6;
    settings.sustainAmount = -0.35;
    settings.levelMatchOn = true;
    settings.guardOn = true;
    return settings;
}

// Runs the engine over the whole signal in host-sized blocks and removes the
// latency, so the result lines up with the input sample for sample.
tolvo::signals::StereoSignal render (const tolvo::signals::StereoSignal& input,
                                     const tolvo::EngineSettings& settings)
{
    tolvo::TransientEngine engine;
    engine.prepare (input.sampleRate);
    engine.setSettings (settings);
    const auto latency = static_cast<std::size_t> (engine.latencySamples());

    tolvo::signals::StereoSignal output;
    output.sampleRate = input.sampleRate;
    output.left.reserve (input.frames());
    output.right.reserve (input.frames());

    const std::size_t total = input.frames() + latency;
    for (std::size_t start = 0; start < total; start += blockSize)
    {
        engine.setSettings (settings);
        const std::size_t end = std::min (total, start + blockSize);
        for (std::size_t i = start; i < end; ++i)
        {
            double left = i < input.frames() ? input.left[i] : 0.0;
            double right = i < input.frames() ? input.right[i] : 0.0;
            engine.processSample (left, right);
            if (i >= latency)
            {
                output.left.push_back (left);
                output.right.push_back (right);
            }
        }
    }
    return output;
}

struct Levels
{
    double peakDb;
    double rmsDb;
};

Levels measure (const tolvo::signals::StereoSignal& signal)
{
    double peak = 0.0;
    double energy = 0.0;
    for (std::size_t i = 0; i < signal.frames(); ++i)
    {
        for (const double sample : { signal.left[i], signal.right[i] })
        {
            peak = std::max (peak, std::fabs (sample));
            energy += sample * sample;
        }
    }
    const double rms =
        std::sqrt (energy / (2.0 * static_cast<double> (std::max<std::size_t> (1, signal.frames()))));
    const auto toDb = [] (double value) { return 20.0 * std::log10 (std::max (value, 1e-12)); };
    return { toDb (peak), toDb (rms) };
}
} // namespace

int main (int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : "out";
    std::error_code error;
    std::filesystem::create_directories (folder, error);
    if (error)
    {
        std::fprintf (stderr, "tolvo-demo: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }

    // The synthesized kit peaks just above full scale; 2 dB of headroom keeps
    // the dry file playable as it is.
    auto dry = tolvo::signals::makeDrumLoop (sampleRate, loopSeconds);
    for (auto* channel : { &dry.left, &dry.right })
        for (auto& sample : *channel)
            sample *= 0.7943282347242815;
    const auto settings = punchySettings();
    const auto shaped = render (dry, settings);

    const auto dryPath = std::filesystem::absolute (folder / "demo-drums-dry.wav");
    const auto shapedPath = std::filesystem::absolute (folder / "demo-drums-shaped.wav");
    using Output = std::pair<std::filesystem::path, const tolvo::signals::StereoSignal*>;
    for (const auto& [path, signal] : { Output{ dryPath, &dry }, Output{ shapedPath, &shaped } })
    {
        if (!tolvo::signals::writeFloatWav (path.string(), *signal))
        {
            std::fprintf (stderr, "tolvo-demo: could not write %s\n", path.c_str());
            return 1;
        }
    }

    const auto before = measure (dry);
    const auto after = measure (shaped);
    std::printf (
        "Tolvo demo: %.0f s drum loop at %.0f Hz, ATTACK %+.0f %%, SUSTAIN %+.0f %%, LEVEL MATCH on, "
        "SAFETY on\n",
        loopSeconds, sampleRate, settings.attackAmount * 100.0, settings.sustainAmount * 100.0);
    std::printf ("  dry:    peak %6.2f dBFS, RMS %6.2f dBFS\n", before.peakDb, before.rmsDb);
    std::printf ("  shaped: peak %6.2f dBFS, RMS %6.2f dBFS\n", after.peakDb, after.rmsDb);
    std::printf ("Wrote %s\nWrote %s\n", dryPath.c_str(), shapedPath.c_str());
    return 0;
}
