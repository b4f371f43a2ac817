// Tolvo beside the open LV2 plug-ins a user would compare it with, in one
// process: Debian's Calf transient designer and x42-dpl (a true-peak limiter)
// as black boxes through lilv, Tolvo's built LV2 the same way, and Tolvo's bare
// engine called directly. Each gets the same 10-second stereo 48 kHz drum loop
// in blocks of 512 and of 64 frames.
//
// Timing (the default): every configuration processes the whole loop in turn,
// A, B, C, A, B, C ..., for a number of rounds, each pass timed on this
// thread's CPU clock (threads a plug-in or the framework starts are not
// counted). The figures are the realtime factor (audio seconds per CPU second,
// median over the rounds) and the ratio of each pass to the Calf transient
// designer's pass of the same round and block size, with its smallest, median
// and largest value over the rounds. On a shared machine only the ratios
// compare across days.
//
// Counting (--instructions, run under callgrind by bench/peer-bench.sh): one
// pass per configuration with collection switched on around the processing
// calls alone (lilv_instance_run, or the engine's setSettings and
// processBlock), and the counts dumped after each pass under a name the script
// reads back.
//
// Usage: tolvo_peer_bench [--rounds N] [--seconds S] [--instructions]

#include "dsp/TransientEngine.h"
#include "processor/Parameters.h"
#include "tests/support/Lv2Host.h"
#include "tools/DrumLoop.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace tolvo;
using testsupport::Lv2Instance;
using testsupport::Lv2World;

constexpr double sampleRate = 48000.0;
constexpr int largestBlock = 512;
constexpr std::array<int, 2> blockSizes{ 512, 64 };

constexpr const char* calfUri = "http://calf.sourceforge.net/plugins/TransientDesigner";
constexpr const char* dplUri = "http://gareus.org/oss/lv2/dpl#stereo";

// The processing calls, and only they, are counted under callgrind (started
// with collection off); outside callgrind these are a few no-op instructions.
struct CountedRegion
{
    CountedRegion() { CALLGRIND_TOGGLE_COLLECT; }
    ~CountedRegion() { CALLGRIND_TOGGLE_COLLECT; }
    CountedRegion (const CountedRegion&) = delete;
    CountedRegion& operator= (const CountedRegion&) = delete;
};

double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

struct Signal
{
    std::vector<float> left, right;
    int frames() const noexcept { return static_cast<int> (left.size()); }
};

Signal drums (double seconds)
{
    const auto loop = signals::makeDrumLoop (sampleRate, seconds);
    Signal signal;
    for (size_t i = 0; i < loop.frames(); ++i)
    {
        signal.left.push_back (static_cast<float> (loop.left[i]));
        signal.right.push_back (static_cast<float> (loop.right[i]));
    }
    return signal;
}

// ATTACK +50 %, SUSTAIN -30 %, LEVEL MATCH and SAFETY on; the rest at its
// defaults. As raw parameter values, the way a host hands them over.
std::map<std::string, float> shapingValues()
{
    return { { ids::attack, 50.0f }, { ids::sustain, -30.0f }, { ids::match, 1.0f }, { ids::guard, 1.0f } };
}

EngineSettings engineSettings (const std::map<std::string, float>& changes)
{
    RawParameterValues raw{};
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto changed = changes.find (parameterTable[i].id);
        raw[i] = changed != changes.end() ? changed->second : parameterTable[i].defaultValue;
    }
    return makeEngineSettings (raw);
}

// A hosted plug-in with its settings; only the run is counted.
class HostedPlugin
{
public:
    HostedPlugin (const Lv2World& from, const LilvPlugin* chosen)
        : world (from), plugin (chosen), host (from, chosen, sampleRate, largestBlock)
    {
    }

    bool ready() const noexcept { return host.ready(); }
    bool setControl (const char* symbol, float value) { return host.setControl (symbol, value); }

    // A parameter found by the label a host shows; false when there is none.
    bool setParameter (const char* label, float value)
    {
        const auto property = world.writableProperty (plugin, label);
        if (property == nullptr)
            return false;
        host.setProperty (property.get(), value);
        return true;
    }

    void process (const float* left, const float* right, int n)
    {
        std::copy_n (left, n, host.input (0));
        std::copy_n (right, n, host.input (1));
        const CountedRegion counted;
        host.run (n);
    }

    const float* output (int channel) const noexcept { return host.output (channel); }

private:
    const Lv2World& world;
    const LilvPlugin* plugin;
    Lv2Instance host;
};

// The engine as the audio callback drives it: the block converted to double,
// fresh settings, processing in place.
class BareEngine
{
public:
    explicit BareEngine (const EngineSettings& chosen) : settings (chosen)
    {
        engine.prepare (sampleRate);
        engine.setSettings (settings);
    }

    void process (const float* left, const float* right, int n)
    {
        std::copy_n (left, n, leftBlock.data());
        std::copy_n (right, n, rightBlock.data());
        const CountedRegion counted;
        engine.setSettings (settings);
        engine.processBlock (leftBlock.data(), rightBlock.data(), n);
    }

private:
    TransientEngine engine;
    EngineSettings settings;
    std::array<double, largestBlock> leftBlock{}, rightBlock{};
};

struct Contender
{
    std::string name;
    std::function<void (const float*, const float*, int)> process;
};

void pass (const Contender& contender, const Signal& signal, int blockSize)
{
    for (int start = 0; start < signal.frames(); start += blockSize)
        contender.process (signal.left.data() + start, signal.right.data() + start,
                           std::min (blockSize, signal.frames() - start));
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

struct Options
{
    int rounds = 15;
    double seconds = 10.0;
    bool instructions = false;
};

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--instructions")
            options.instructions = true;
        else if (argument == "--rounds" && i + 1 < argc)
            options.rounds = std::max (1, std::atoi (argv[++i]));
        else if (argument == "--seconds" && i + 1 < argc)
            options.seconds = std::max (0.1, std::atof (argv[++i]));
        else
            return false;
    }
    return true;
}

void time (const std::vector<Contender>& contenders, const Signal& signal, const Options& options)
{
    const double audioSeconds = signal.frames() / sampleRate;
    // seconds[block][contender][round]
    std::vector<std::vector<std::vector<double>>> seconds (
        blockSizes.size(), std::vector<std::vector<double>> (contenders.size()));
    for (int round = -1; round < options.rounds; ++round)
        for (size_t b = 0; b < blockSizes.size(); ++b)
            for (size_t c = 0; c < contenders.size(); ++c)
            {
                const double start = threadSeconds();
                pass (contenders[c], signal, blockSizes[b]);
                // Round -1 warms up caches and lazily made state.
                if (round >= 0)
                    seconds[b][c].push_back (threadSeconds() - start);
            }

    std::printf ("%g s of stereo 48 kHz drums, CPU time of the processing thread, %d rounds interleaved\n",
                 audioSeconds, options.rounds);
    for (size_t b = 0; b < blockSizes.size(); ++b)
    {
        const auto heading = "blocks of " + std::to_string (blockSizes[b]) + " frames";
        std::printf ("\n%-55s realtime   ratio to Calf TD: min  median     max\n", heading.c_str());
        const auto& reference = seconds[b][0];
        for (size_t c = 0; c < contenders.size(); ++c)
        {
            std::vector<double> ratios, factors;
            for (int round = 0; round < options.rounds; ++round)
            {
                ratios.push_back (seconds[b][c][static_cast<size_t> (round)] /
                                  reference[static_cast<size_t> (round)]);
                factors.push_back (audioSeconds / seconds[b][c][static_cast<size_t> (round)]);
            }
            std::printf ("  %-52s %7.0fx %21.2f %7.2f %7.2f\n", contenders[c].name.c_str(), median (factors),
                         *std::min_element (ratios.begin(), ratios.end()), median (ratios),
                         *std::max_element (ratios.begin(), ratios.end()));
        }
    }
}

void count (const std::vector<Contender>& contenders, const Signal& signal)
{
    for (const int blockSize : blockSizes)
        for (const auto& contender : contenders)
        {
            // A first pass thrown away, for what the first blocks make lazily.
            pass (contender, signal, blockSize);
            CALLGRIND_ZERO_STATS;
            pass (contender, signal, blockSize);
            const auto name =
                std::to_string (blockSize) + "|" + std::to_string (signal.frames()) + "|" + contender.name;
            CALLGRIND_DUMP_STATS_AT (name.c_str());
        }
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (!parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: tolvo_peer_bench [--rounds N] [--seconds S] [--instructions]\n");
        return 2;
    }

    Lv2World installed;
    installed.loadInstalled();
    Lv2World built;
    built.loadBundle (TOLVO_LV2_BUNDLE);

    HostedPlugin calf (installed, installed.plugin (calfUri));
    HostedPlugin calfShaping (installed, installed.plugin (calfUri));
    HostedPlugin dpl (installed, installed.plugin (dplUri));
    HostedPlugin dplTruePeak (installed, installed.plugin (dplUri));
    HostedPlugin tolvo (built, built.onlyPlugin());
    HostedPlugin tolvoShaping (built, built.onlyPlugin());
    const std::pair<const HostedPlugin*, const char*> required[] = { { &calf, calfUri },
                                                                     { &dpl, dplUri },
                                                                     { &tolvo, TOLVO_LV2_BUNDLE } };
    for (const auto& [plugin, what] : required)
        if (!plugin->ready())
        {
            std::fprintf (stderr, "cannot run %s as a stereo LV2 effect (is it installed?)\n", what);
            return 1;
        }

    // The peers' controls by their symbols; Tolvo's parameters by their labels.
    bool found = calfShaping.setControl ("attack_boost", 0.5f) &&
                 calfShaping.setControl ("release_boost", -0.3f) && dplTruePeak.setControl ("truepeak", 1.0f);
    for (const auto& [id, value] : shapingValues())
        found = tolvoShaping.setParameter (findParameterSpec (id)->name, value) && found;
    if (!found)
    {
        std::fprintf (stderr, "a control or parameter to set was not found\n");
        return 1;
    }
    // Settings sent as messages show in the sound, or the shaping figures
    // would be the defaults' again.
    const auto signal = drums (options.seconds);
    for (auto* plugin : { &tolvo, &tolvoShaping })
        plugin->process (signal.left.data() + signal.frames() / 2, signal.right.data() + signal.frames() / 2,
                         largestBlock);
    if (std::equal (tolvo.output (0), tolvo.output (0) + largestBlock, tolvoShaping.output (0)))
    {
        std::fprintf (stderr, "Tolvo's LV2 plays the shaping settings as its defaults\n");
        return 1;
    }

    BareEngine engine (engineSettings ({}));
    BareEngine engineShaping (engineSettings (shapingValues()));

    const auto hosted = [] (HostedPlugin& plugin)
    { return [&plugin] (const float* l, const float* r, int n) { plugin.process (l, r, n); }; };
    const auto bare = [] (BareEngine& e)
    { return [&e] (const float* l, const float* r, int n) { e.process (l, r, n); }; };
    const std::vector<Contender> contenders{
        { "Calf transient designer, defaults (the reference)", hosted (calf) },
        { "Calf transient designer, attack +50 %, release -30 %", hosted (calfShaping) },
        { "x42-dpl, defaults", hosted (dpl) },
        { "x42-dpl, true peak on", hosted (dplTruePeak) },
        { "Tolvo LV2, defaults", hosted (tolvo) },
        { "Tolvo LV2, shaping", hosted (tolvoShaping) },
        { "Tolvo engine, defaults", bare (engine) },
        { "Tolvo engine, shaping", bare (engineShaping) },
    };

    if (options.instructions)
        count (contenders, signal);
    else
        time (contenders, signal, options);
    return 0;
}
