// The report's figures are measurements of the files and of what the
// processor did; the picture shows the shaping where it happened.

#include "tests/render/RenderTestSupport.h"
#include "tools/render/PulseHistory.h"
#include "tools/render/PulsePlot.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tolvo;
using namespace tolvo::render;
using namespace tolvo::rendertest;

namespace
{
juce::AudioBuffer<float> sine (double sampleRate, double seconds, double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, static_cast<int> (sampleRate * seconds));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto value =
            static_cast<float> (amplitude * std::sin (2.0 * M_PI * frequency * i / sampleRate));
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }
    return buffer;
}

// Pixels close to the attack bars' colour, by default inside the short
// picture's plot area (in pixels: left of the gain labels, below the legend,
// above the safety strip).
int attackBarPixels (const juce::Image& image, juce::Rectangle<int> area = { 140, 200, 1480, 470 })
{
    const juce::Colour coral (0xffff6f61);
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (std::abs (pixel.getRed() - coral.getRed()) < 24 &&
                std::abs (pixel.getGreen() - coral.getGreen()) < 24 &&
                std::abs (pixel.getBlue() - coral.getBlue()) < 24)
                ++count;
        }
    return count;
}
} // namespace

TEST (RenderReport, MeasuresPeaksTruePeaksAndLoudnessOfASineCalibrationTone)
{
    // BS.1770: a 997 Hz sine at -20 dBFS in both channels reads -20 LUFS.
    const ScratchFolder folder;
    writeAudio (folder.file ("tone.wav"), sine (48000.0, 4.0, 997.0, 0.1f), 48000.0, "wav", 32);

    const auto report = renderOne (folder.file ("tone.wav"), folder.file ("out.wav"), {});
    ASSERT_TRUE (report.ok) << report.error;
    EXPECT_NEAR (report.in.samplePeakDb, -20.0, 0.01);
    EXPECT_GE (report.in.truePeakDb, report.in.samplePeakDb);
    EXPECT_NEAR (report.in.truePeakDb, -20.0, 0.05);
    EXPECT_NEAR (report.in.loudnessLufs, -20.0, 0.1);
    // Nothing to shape and nothing near the ceiling: the output reads as the
    // input and the report says nothing was done.
    EXPECT_NEAR (report.out.loudnessLufs, report.in.loudnessLufs, 0.1);
    EXPECT_EQ (report.limiterShare, 0.0);
    EXPECT_EQ (report.limiterDeepestDb, 0.0);
    EXPECT_EQ (report.attackMaxDb, 0.0);
    EXPECT_EQ (report.sustainMinDb, 0.0);
}

TEST (RenderReport, SamplesThatAreNotFiniteAreCountedAndLeftOutOfTheInputsLevels)
{
    // A loud tone with a few NaNs and infinities among its samples: measured
    // over the finite samples it reads as the clean tone does.
    const ScratchFolder folder;
    auto tone = sine (48000.0, 2.0, 997.0, 0.5f);
    writeAudio (folder.file ("clean.wav"), tone, 48000.0, "wav", 32);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 9; ++i)
        tone.setSample (i % 2, 1000 + i * 7919, bad[i % 3]);
    writeAudio (folder.file ("damaged.wav"), tone, 48000.0, "wav", 32);

    const auto clean = renderOne (folder.file ("clean.wav"), folder.file ("clean-out.wav"), {});
    const auto damaged = renderOne (folder.file ("damaged.wav"), folder.file ("damaged-out.wav"), {});
    ASSERT_TRUE (clean.ok && damaged.ok) << damaged.error;
    EXPECT_EQ (clean.nonFiniteSamples, 0);
    EXPECT_EQ (damaged.nonFiniteSamples, 9);
    EXPECT_NEAR (damaged.in.samplePeakDb, clean.in.samplePeakDb, 0.01);
    // A held sample leaves a small corner in the tone, which the true-peak
    // estimator sees by a few hundredths of a decibel.
    EXPECT_NEAR (damaged.in.truePeakDb, clean.in.truePeakDb, 0.1);
    EXPECT_NEAR (damaged.in.loudnessLufs, clean.in.loudnessLufs, 0.05);

    EXPECT_TRUE (reportText (damaged).contains ("9 input samples were not a number or infinite"))
        << reportText (damaged);
    const auto json = juce::JSON::parse (reportJson ({ damaged }));
    EXPECT_EQ (static_cast<int> (json["files"][0]["nonFiniteInputSamples"]), 9);
    EXPECT_TRUE (std::isfinite (static_cast<double> (json["files"][0]["in"]["truePeakDbtp"])))
        << reportJson ({ damaged });
}

TEST (RenderReport, GainsLimiterAndCeilingFollowWhatTheProcessorDid)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("loop.wav"), drumLoop (48000.0, 3.0, 2), 48000.0, "wav", 24);
    const std::vector<ParameterSetting> hot{ { ids::attack, "60" },
                                             { ids::sustain, "-40" },
                                             { ids::output, "12" } };

    const auto guarded = renderOne (folder.file ("loop.wav"), folder.file ("guarded.wav"), hot);
    ASSERT_TRUE (guarded.ok) << guarded.error;
    EXPECT_GT (guarded.attackMaxDb, 3.0);
    EXPECT_LT (guarded.sustainMinDb, -2.0);
    EXPECT_TRUE (guarded.safetyOn);
    EXPECT_GT (guarded.limiterShare, 0.05) << "12 dB over a -6 dBFS loop must make the limiter work";
    EXPECT_LE (guarded.limiterShare, 1.0);
    EXPECT_LT (guarded.limiterDeepestDb, -3.0);
    EXPECT_LE (guarded.out.truePeakDb, 0.05) << "SAFETY keeps the output at 0 dBTP";
    EXPECT_TRUE (guarded.levelMatchOn);
    EXPECT_LE (std::abs (guarded.levelMatchGainDb), 12.0);
    EXPECT_TRUE (guarded.changedParameters.contains ("ATTACK +60 %"))
        << guarded.changedParameters.joinIntoString (", ");

    auto unguarded = hot;
    unguarded.push_back ({ ids::guard, "off" });
    const auto open = renderOne (folder.file ("loop.wav"), folder.file ("open.wav"), unguarded);
    ASSERT_TRUE (open.ok) << open.error;
    EXPECT_FALSE (open.safetyOn);
    EXPECT_GT (open.out.truePeakDb, 3.0) << "without SAFETY the hot setting goes far over full scale";
}

TEST (RenderReport, JsonReportParsesAndSaysWhatFailed)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("loop.wav"), drumLoop (48000.0, 1.0, 2), 48000.0, "wav", 24);
    juce::AudioBuffer<float> silence (1, 48000);
    silence.clear();
    writeAudio (folder.file ("silence.wav"), silence, 48000.0, "wav", 16);
    folder.file ("broken.wav").replaceWithText ("nothing");

    const auto run =
        runRenderer ({ "loop.wav", "silence.wav", "broken.wav", "-d", "out", "--json", "--set", "attack=50" },
                     folder.path());
    EXPECT_EQ (run.exitCode, 1);
    const auto json = juce::JSON::parse (juce::String (run.out));
    ASSERT_TRUE (json.isObject()) << run.out;
    EXPECT_EQ (json["tool"].toString(), "tolvo-render");
    const auto* files = json["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_EQ (files->size(), 3);

    const auto& loop = (*files)[0];
    EXPECT_TRUE (static_cast<bool> (loop["ok"]));
    EXPECT_EQ (static_cast<int> (loop["frames"]), 48000);
    EXPECT_EQ (static_cast<int> (loop["latencySamples"]), 251);
    EXPECT_LT (static_cast<double> (loop["in"]["integratedLufs"]), -10.0);
    EXPECT_GT (static_cast<double> (loop["attackGainDb"]["max"]), 1.0);
    EXPECT_TRUE (loop["safetyLimiter"]["on"]);
    EXPECT_EQ (loop["settings"][0].toString(), "ATTACK +50 %");

    // Silence has no level: null rather than a number.
    const auto& quiet = (*files)[1];
    EXPECT_TRUE (static_cast<bool> (quiet["ok"]));
    EXPECT_TRUE (quiet["in"]["samplePeakDbfs"].isVoid()) << juce::JSON::toString (quiet["in"]);
    EXPECT_TRUE (quiet["out"]["integratedLufs"].isVoid());

    const auto& broken = (*files)[2];
    EXPECT_FALSE (static_cast<bool> (broken["ok"]));
    EXPECT_TRUE (broken["error"].toString().contains ("is not a WAV")) << broken["error"].toString();
}

TEST (RenderReport, WithoutMetersTruePeakAndLoudnessAreLeftOutNotInvented)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("loop.wav"), drumLoop (48000.0, 1.0, 2), 48000.0, "wav", 24);
    const auto run = runRenderer ({ "loop.wav", "--no-meters", "--json" }, folder.path());
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto file = juce::JSON::parse (juce::String (run.out))["files"][0];
    EXPECT_FALSE (static_cast<bool> (file["metered"]));
    EXPECT_NEAR (static_cast<double> (file["in"]["samplePeakDbfs"]), -6.0, 1.0);
    EXPECT_TRUE (file["in"]["truePeakDbtp"].isVoid());
    EXPECT_TRUE (file["out"]["integratedLufs"].isVoid());

    const auto text = runRenderer ({ "loop.wav", "--no-meters", "-o", "text.wav" }, folder.path());
    EXPECT_NE (text.out.find ("not measured"), std::string::npos) << text.out;
}

TEST (RenderReport, PictureShowsAttackBarsOnlyWhereTheShapingAddedAttack)
{
    const ScratchFolder folder;
    writeAudio (folder.file ("loop.wav"), drumLoop (48000.0, 2.0, 2), 48000.0, "wav", 24);

    const auto shaped = renderOne (folder.file ("loop.wav"), folder.file ("shaped.wav"),
                                   { { ids::attack, "60" } }, defaultBlockSize, folder.file ("shaped.png"));
    ASSERT_TRUE (shaped.ok) << shaped.error;
    const auto plain = renderOne (folder.file ("loop.wav"), folder.file ("plain.wav"), {}, defaultBlockSize,
                                  folder.file ("plain.png"));
    ASSERT_TRUE (plain.ok) << plain.error;

    const auto shapedImage = juce::ImageFileFormat::loadFrom (folder.file ("shaped.png"));
    const auto plainImage = juce::ImageFileFormat::loadFrom (folder.file ("plain.png"));
    ASSERT_TRUE (shapedImage.isValid());
    ASSERT_TRUE (plainImage.isValid());
    EXPECT_EQ (shapedImage.getWidth(), 1760);
    EXPECT_EQ (shapedImage.getHeight(), 880);
    EXPECT_GT (attackBarPixels (shapedImage), 500);
    EXPECT_EQ (attackBarPixels (plainImage), 0);
}

TEST (RenderReport, NoProgressBarWhenStderrIsNotATerminal)
{
    const ScratchFolder folder;
    // Longer than the few seconds from which a terminal gets a bar.
    writeAudio (folder.file ("long.wav"), drumLoop (22050.0, 6.0, 1), 22050.0, "wav", 16);
    const auto run = runRenderer ({ "long.wav" }, folder.path());
    ASSERT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.err, "");
    EXPECT_NE (run.out.find ("long-tolvo.wav"), std::string::npos) << run.out;
}

TEST (RenderReport, ALongFileIsDrawnAsAnOverviewAndItsBusiestMinuteInFull)
{
    // Two and a half minutes: quiet drums, a loud minute from 0:50, quiet
    // again. Low rate and mono keep it quick.
    const double rate = 8000.0;
    const auto loop = drumLoop (rate, 150.0, 1);
    juce::AudioBuffer<float> audio (1, loop.getNumSamples());
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        audio.setSample (0, i, loop.getSample (0, i) * (t >= 50.0 && t < 110.0 ? 1.0f : 0.01f));
    }
    const ScratchFolder folder;
    writeAudio (folder.file ("long.wav"), audio, rate, "wav", 24);
    const auto report = renderOne (folder.file ("long.wav"), folder.file ("out.wav"),
                                   { { ids::attack, "60" } }, defaultBlockSize, folder.file ("long.png"));
    ASSERT_TRUE (report.ok) << report.error;
    const auto image = juce::ImageFileFormat::loadFrom (folder.file ("long.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1760);
    ASSERT_EQ (image.getHeight(), 1440) << "a long file gets an overview and a detail view";

    // The overview's loudness: the output's line (the highest bright pixel of
    // a column) stands far higher in the loud minute than outside it.
    const auto lineTop = [&] (double seconds)
    {
        const int x = juce::roundToInt ((80.0 + seconds / 150.0 * 940.0) * 1.6);
        for (int y = 240; y < 462; ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.7f)
                return y;
        return 462;
    };
    EXPECT_LT (lineTop (80.0), lineTop (20.0) - 100)
        << "loud " << lineTop (80.0) << ", quiet " << lineTop (20.0);
    EXPECT_LT (lineTop (80.0), lineTop (130.0) - 100);

    // The busiest minute at full detail: the loud one, its hits as bars.
    EXPECT_GT (attackBarPixels (image, { 128, 800, 1504, 400 }), 500);
}

TEST (RenderReport, TheBusiestStretchOfALongFileIsFoundAsItStreamsPast)
{
    // 400 s at 1 kHz: hits shaped by +1 dB, by +6 dB from 100 to 160 s.
    constexpr double rate = 1000.0;
    constexpr juce::int64 frames = 400000;
    PulseHistory history;
    history.prepare (frames, rate, 1, 300);
    // Room for the last call's 200 frames.
    std::vector<float> samples (200, 0.5f);
    const float* channels[] = { samples.data() };
    for (juce::int64 start = 0; start < frames; start += 100)
    {
        const bool busy = start >= 100000 && start < 160000;
        history.addInput (channels, 1, start, 100);
        history.addShaping (start, 100, busy ? 6.0f : 1.0f, 0.0f, 0.0f, 0.0f);
        // The output comes a little later, as the latency has it.
        if (start >= 200)
        {
            history.addOutput (channels, 1, start - 200, 100);
            history.addLimiter (start - 200, 100, 0.0f);
            history.completeTo (start - 100);
        }
    }
    history.addOutput (channels, 1, frames - 200, 200);
    history.completeTo (frames);

    ASSERT_TRUE (history.isLong());
    ASSERT_EQ (history.detailColumns().size(), 1000u);
    EXPECT_NEAR (static_cast<double> (history.detailStart()), 100000.0, 10000.0);
    EXPECT_EQ (history.detailFrames(), 60000);
    EXPECT_NEAR (history.detailColumns()[500].attackMax, 6.0f, 1.0e-6f);
    // The overview keeps the typical boost of each stretch.
    EXPECT_NEAR (history.column (300).typicalAttack(), 6.0f, 1.0e-6f) << "at 120 s";
    EXPECT_NEAR (history.column (600).typicalAttack(), 1.0f, 1.0e-6f) << "at 240 s";
}
