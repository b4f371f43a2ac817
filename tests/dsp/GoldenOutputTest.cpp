// Guards the sound: a fixed synthetic drum loop is rendered with three settings
// and a few dozen figures of the result are compared with stored references.
// When a change is meant to alter the sound, regenerate them with
//   TOLVO_REGENERATE_GOLDEN=1 engine_tests --gtest_filter='GoldenOutput*'
// and commit the new tests/data/golden.txt together with the change.

#include "dsp/Simd.h"
#include "tests/dsp/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace tolvo;
using namespace tolvo::testing;

namespace
{
// Renders one drum loop through the engine under several settings, reduces each rendering to named
// numbers and holds them against a text file of references. A map from figure name to value is the
// common currency: measuring fills it, the golden file stores it, and the test compares two of
// them. The instruction path is process-wide state, so the test selects it before rendering and
// puts the best available one back before any assertion can return.
constexpr double sampleRate = 44100.0;
constexpr double loopSeconds = 4.0;
// A loop of 176400 frames gives 16 segments of 11025 frames, a quarter second each, so a mismatch
// also tells where in the loop the sound changed.
constexpr int segments = 16;
const std::string goldenPath = std::string (TOLVO_TEST_DATA_DIR) + "/golden.txt";

struct NamedSettings
{
    std::string name;
    EngineSettings settings;
};

// Each name becomes the prefix of its figures' keys. It must be unique, because merging keeps the
// first of two equal keys, and free of spaces, because the golden file is split at whitespace.
std::vector<NamedSettings> goldenSettings()
{
    EngineSettings punchy;
    punchy.attackAmount = 0.5;
    punchy.sustainAmount = -0.3;

    EngineSettings softened;
    softened.attackAmount = -0.7;
    softened.sustainAmount = 0.5;
    softened.protectAmount = 0.6;
    softened.shapeIndex = shapeSharp;
    softened.sensitivity = 0.8;
    softened.attackTimeMs = 25.0;
    softened.sustainTimeMs = 600.0;
    softened.mixAmount = 0.7;
    softened.detectorHpHz = 60.0;
    softened.detectorLpHz = 8000.0;
    softened.rangeLowHz = 100.0;
    softened.rangeHighHz = 6000.0;
    softened.outputDb = 6.0;
    softened.levelMatchOn = false;

    EngineSettings delta;
    delta.attackAmount = 1.0;
    delta.sustainAmount = -1.0;
    delta.shapeIndex = shapeRound;
    delta.deltaOn = true;
    delta.rangeLowHz = 200.0;
    delta.detectorLpHz = 5000.0;
    delta.guardOn = false;

    return { { "punchy", punchy }, { "softened", softened }, { "delta", delta } };
}

using Figures = std::map<std::string, double>;

Figures measureFigures (const std::string& name, const Rendered& out)
{
    Figures figures;
    // Integer division: up to 15 frames left over at the end enter no figure except the final
    // level match.
    const std::size_t length = out.audio.frames() / segments;
    // The gain extremes start far outside the expected range so that the first frame replaces
    // them, whereas the limiter starts at 0 dB and stays there if it never reduces.
    double peak = 0.0, maxAttack = -100.0, minSustain = 100.0, minLimiter = 0.0;
    for (int s = 0; s < segments; ++s)
    {
        double energyL = 0.0, energyR = 0.0;
        for (std::size_t i = s * length; i < (s + 1) * length; ++i)
        {
            energyL += out.audio.left[i] * out.audio.left[i];
            energyR += out.audio.right[i] * out.audio.right[i];
            peak = std::max ({ peak, std::fabs (out.audio.left[i]), std::fabs (out.audio.right[i]) });
            maxAttack = std::max (maxAttack, out.published[i].attackGainDb);
            minSustain = std::min (minSustain, out.published[i].sustainGainDb);
            minLimiter = std::min (minLimiter, out.published[i].limiterGainDb);
        }
        figures[name + ".rmsL." + std::to_string (s)] = std::sqrt (energyL / static_cast<double> (length));
        figures[name + ".rmsR." + std::to_string (s)] = std::sqrt (energyR / static_cast<double> (length));
    }
    figures[name + ".peak"] = peak;
    figures[name + ".maxAttackDb"] = maxAttack;
    figures[name + ".minSustainDb"] = minSustain;
    figures[name + ".minLimiterDb"] = minLimiter;
    figures[name + ".finalLevelMatchDb"] = out.published.back().levelMatchGainDb;
    return figures;
}

Figures renderAll()
{
    const auto loop = signals::makeDrumLoop (sampleRate, loopSeconds);
    Figures all;
    for (const auto& [name, settings] : goldenSettings())
        all.merge (measureFigures (name, render (loop, settings, 512)));
    return all;
}

// A missing file yields an empty map, which the test rejects. Lines that do not parse are skipped,
// and a repeated name keeps its last value.
Figures readGolden()
{
    Figures figures;
    std::ifstream in (goldenPath);
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string name;
        double value = 0.0;
        if (fields >> name >> value)
            figures[name] = value;
    }
    return figures;
}

void writeGolden (const Figures& figures)
{
    std::ofstream out (goldenPath, std::ios::trunc);
    out << "# Reference figures of the drum loop rendered with three settings; see GoldenOutputTest.cpp.\n";
    // 17 significant digits bring a double back exactly, so rounding in the file uses up none of
    // the tolerance.
    out.precision (17);
    for (const auto& [name, value] : figures)
        out << name << ' ' << value << '\n';
}

// Tight enough that any change to the sound shows, loose enough for the
// single-precision true-peak sums to be added in another order on another
// instruction path (those differ by about 1e-7 relative).
bool matches (double expected, double measured)
{
    // An expected -6 allows about 1.2e-5 of deviation; the absolute term lets an expected 0 differ
    // by 1e-9. NaN fails the comparison and so never matches.
    return std::fabs (expected - measured) <= 2e-6 * std::fabs (expected) + 1e-9;
}
} // namespace

TEST (GoldenOutput, DrumLoopFiguresMatchTheStoredReferenceOnEveryInstructionPath)
{
    // Only the variable's presence counts, so a value of 0 regenerates too.
    if (std::getenv ("TOLVO_REGENERATE_GOLDEN") != nullptr)
    {
        // References always come from the sse2 path, whatever the machine offers.
        simd::setActivePath (simd::Path::sse2);
        writeGolden (renderAll());
        simd::setActivePath (simd::bestAvailablePath());
        GTEST_SKIP() << "regenerated " << goldenPath;
    }

    const auto golden = readGolden();
    ASSERT_FALSE (golden.empty()) << "no reference figures in " << goldenPath;

    for (const auto path : { simd::Path::sse2, simd::Path::avx2, simd::Path::avx512 })
    {
        if (!simd::isAvailable (path))
            continue;
        simd::setActivePath (path);
        const auto measured = renderAll();
        // Restored before the assertions, since a failing ASSERT leaves the test at once.
        simd::setActivePath (simd::bestAvailablePath());

        // Equal sizes, together with finding every golden name below, prove that both sets of
        // names are the same.
        ASSERT_EQ (measured.size(), golden.size()) << "the set of figures changed; regenerate the references";
        for (const auto& [name, expected] : golden)
        {
            const auto found = measured.find (name);
            ASSERT_NE (found, measured.end()) << name << " is no longer measured";
            EXPECT_TRUE (matches (expected, found->second))
                << name << ": expected " << expected << ", measured " << found->second << " on the "
                << simd::pathName (path) << " path";
        }
    }
}
