// What the renderer writes is what it reports: the levels are measured on the
// samples as the file holds them, clipping is counted and named, integer
// samples are rounded to the nearest step (so a bypassed render of an integer
// file is that file again), and dither is there when asked for.

#include "tests/render/RenderTestSupport.h"
#include "tools/render/LevelMeter.h"
#include "tools/render/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvo;
using namespace tolvo::render;
using namespace tolvo::rendertest;

namespace
{
// The levels of a file as the report's own meter reads them.
Levels measureFile (const juce::File& file)
{
    const auto audio = readAudio (file);
    LevelMeter meter;
    // The third argument is the block size the meter is prepared for, so the loop below must not
    // hand it more than 512 frames at a time; the last block is cut to what is left.
    EXPECT_TRUE (meter.prepare (audio.sampleRate, audio.buffer.getNumChannels(), 512));
    for (int start = 0; start < audio.buffer.getNumSamples(); start += 512)
    {
        const int n = std::min (512, audio.buffer.getNumSamples() - start);
        // The first and the last channel are read. For stereo these are channels 0 and 1; for a
        // mono file both pointers name channel 0, so the array holds two valid pointers either
        // way.
        const float* channels[2] = { audio.buffer.getReadPointer (0, start),
                                     audio.buffer.getReadPointer (audio.buffer.getNumChannels() - 1, start) };
        meter.add (channels, n);
    }
    return meter.finish();
}

// Samples of a file at either end of its integer range.
int samplesAtFullScale (const juce::File& file, int bits)
{
    const auto audio = readAudio (file);
    // The highest positive value is one step short of 1.0, while the negative side reaches -1.0
    // exactly. At 16 bits a step is 2^-15, so this is 32767/32768. A float holds the 24-bit value
    // 1 - 2^-23 exactly too, but at 32 bits the expression would round to 1.0.
    const float highest = 1.0f - std::ldexp (1.0f, 1 - bits);
    int count = 0;
    for (int c = 0; c < audio.buffer.getNumChannels(); ++c)
        for (int i = 0; i < audio.buffer.getNumSamples(); ++i)
            count +=
                audio.buffer.getSample (c, i) >= highest || audio.buffer.getSample (c, i) <= -1.0f ? 1 : 0;
    return count;
}

std::string describe (const char* format, int bits)
{
    return std::string (format) + " " + std::to_string (bits) + "-bit";
}
} // namespace

// Renders through renderAll rather than the command line, so the report itself is at hand: its
// numbers are held against the written file, and its text and JSON against its numbers.
TEST (OutputSamples, TheReportMeasuresTheFileAsWrittenAndNamesClippingAndItsCure)
{
    struct Case
    {
        const char* format;
        int bits;
        bool hot; // OUTPUT +12 dB with SAFETY off: far over full scale
        bool clips;
        const char* cure; // part of the warning
    };
    // The cure depends on the format: a WAV needs just --bits 32, while FLAC and AIFF must also
    // change to WAV. The last two rows are the controls: the same overload into a float file, and
    // an integer file without overload, must both give no warning.
    const Case cases[] = {
        { "wav", 24, true, true, "write 32-bit float (--bits 32), or turn SAFETY on (--set guard=on)" },
        { "wav", 16, true, true, "(--bits 32)" },
        { "flac", 24, true, true, "write 32-bit float WAV (--format wav --bits 32)" },
        { "aiff", 16, true, true, "(--format wav --bits 32)" },
        { "wav", 32, true, false, "" },
        { "wav", 24, false, false, "" },
    };
    const ScratchFolder folder;
    writeAudio (folder.file ("loop.wav"), drumLoop (48000.0, 1.0, 2), 48000.0, "wav", 24);

    for (const auto& c : cases)
    {
        const auto label = describe (c.format, c.bits) + (c.hot ? " hot" : " plain");
        SCOPED_TRACE (label);
        std::vector<ParameterSetting> settings{ { ids::attack, "60" } };
        if (c.hot)
            settings.insert (settings.end(), { { ids::output, "12" }, { ids::guard, "off" } });
        // The label becomes the file name, as in wav-24-bit-hot.wav. All cases share one folder,
        // so labels must stay distinct, and the extension is what names the format here, since the
        // options set just the bit depth.
        const auto output = folder.file (juce::String (label).replace (" ", "-") + "." + c.format);

        RenderOptions options;
        options.inputs = { folder.file ("loop.wav") };
        options.outputFile = output;
        options.bits = c.bits;
        options.parameters.settings = settings;
        const auto reports = renderAll (options, {}, {});
        // Must stop the test on failure: front() on an empty vector is undefined.
        ASSERT_EQ (reports.size(), 1u);
        const auto& report = reports.front();
        ASSERT_TRUE (report.ok) << report.error;

        // The file, read back and measured with the report's own meter.
        const auto file = measureFile (output);
        EXPECT_NEAR (report.out.samplePeakDb, file.samplePeakDb, 0.001);
        EXPECT_NEAR (report.out.truePeakDb, file.truePeakDb, 0.001);
        EXPECT_NEAR (report.out.loudnessLufs, file.loudnessLufs, 0.001);

        // The warning is wrapped for a terminal; read as one line.
        auto text = reportText (report).replace ("\n", " ");
        // One pass only halves a run of spaces (four become two), so it repeats until no pair is
        // left. Without this, a phrase broken across indented lines would not be found.
        while (text.contains ("  "))
            text = text.replace ("  ", " ");
        const auto json = juce::JSON::parse (reportJson ({ report }))["files"][0];
        EXPECT_EQ (static_cast<juce::int64> (json["clippedSamples"]), report.clippedSamples);
        if (c.clips)
        {
            // A lower bound well above zero, so that the checks on the warning rest on real, heavy
            // clipping and not on a stray sample.
            EXPECT_GT (report.clippedSamples, 100);
            EXPECT_LE (report.out.samplePeakDb, 0.0) << "an integer file holds nothing above full scale";
            // The peak before conversion keeps the overshoot that the file has lost: the output
            // level above stops at 0 dB, while this one still tells how far over the signal was.
            EXPECT_GT (report.peakBeforeConversionDb, 3.0);
            // Not an equality: a sample can land on the top or bottom step without having been
            // over full scale, so the file may hold more of these than were clipped.
            EXPECT_GE (samplesAtFullScale (output, c.bits), report.clippedSamples);
            EXPECT_TRUE (text.contains ("CLIPPED: " + juce::String (report.clippedSamples) +
                                        " samples were over full scale"))
                << text;
            EXPECT_TRUE (text.contains (c.cure)) << text;
            // Exactly one warning, and the test stops otherwise, because the next line reads
            // element 0.
            ASSERT_EQ (json["warnings"].size(), 1) << reportJson ({ report });
            EXPECT_TRUE (json["warnings"][0].toString().contains (c.cure)) << json["warnings"][0].toString();
        }
        else
        {
            EXPECT_EQ (report.clippedSamples, 0);
            EXPECT_FALSE (text.contains ("CLIPPED")) << text;
            EXPECT_EQ (json["warnings"].size(), 0);
            if (c.hot)
            {
                EXPECT_GT (report.out.samplePeakDb, 3.0) << "a float file keeps what is over full scale";
            }
        }
    }
}

TEST (OutputSamples, IntegerSamplesAreRoundedToTheNearestStepInEveryFormat)
{
    // Values a fraction of a step either side of a step, small and near full
    // scale, both signs; bypassed, the processor hands them on unchanged, so
    // the file must hold each one rounded.
    struct Case
    {
        const char* format;
        int bits;
    };
    const Case cases[] = { { "wav", 8 },   { "wav", 16 },  { "wav", 24 }, { "aiff", 16 },
                           { "aiff", 24 }, { "flac", 16 }, { "flac", 24 } };
    const double fractions[] = { 0.3, 0.7, -0.3, -0.7, 0.0, 0.49, -0.49 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c.format, c.bits));
        // Steps from zero to full scale: 128 at 8 bits, 32768 at 16. Being a power of two, it
        // scales samples to steps and back without rounding error.
        const double steps = std::ldexp (1.0, c.bits - 1);
        const ScratchFolder folder;
        juce::AudioBuffer<float> input (1, 4800);
        // The whole steps repeat every 97 samples and the fractions every 7. These share no
        // factor, so each pairing occurs once in 679 samples, and 4800 samples go through them all
        // about seven times.
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            // Whole steps spread over the range, then the fraction.
            const double whole = std::round ((i % 97 - 48) / 48.5 * (steps - 2.0));
            // The whole part stays within 48/48.5 of the range less two steps, so adding a
            // fraction cannot clip. At 8 bits the largest is 125, and 125.7 rounds to 126, below
            // the top step of 127.
            const double value = (whole + fractions[i % std::size (fractions)]) / steps;
            input.setSample (0, i, static_cast<float> (value));
        }
        writeAudio (folder.file ("in.wav"), input, 48000.0, "wav", 32);

        const auto run =
            runRenderer ({ "in.wav", "-o", juce::String ("out." + juce::String (c.format)).toStdString(),
                           "--bits", std::to_string (c.bits), "--set", "bypass=on" },
                         folder.path());
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto output = readAudio (folder.file (juce::String ("out.") + c.format));
        // Equal lengths are a precondition of the loop below, which indexes the output by the
        // input's length.
        ASSERT_EQ (output.buffer.getNumSamples(), input.getNumSamples());
        int wrong = 0, firstWrong = -1;
        double expectedThere = 0.0, writtenThere = 0.0;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            // Worked out from the stored float, not from the value before the cast. At 24 bits,
            // floats above half of full scale lie half a step apart, so a fraction of 0.3 is
            // stored as 0.5. Such ties go to the even step under the default rounding mode, and
            // the writer must break them the same way.
            const double expected = std::nearbyint (static_cast<double> (input.getSample (0, i)) * steps);
            const double written = static_cast<double> (output.buffer.getSample (0, i)) * steps;
            // Counts each mismatch but keeps the details of the first: the increment runs only
            // when the values differ, and its old value is zero just once.
            if (written != expected && wrong++ == 0)
            {
                firstWrong = i;
                expectedThere = expected;
                writtenThere = written;
            }
        }
        EXPECT_EQ (wrong, 0) << "first at sample " << firstWrong << ": step " << writtenThere << " written, "
                             << expectedThere << " is the nearest";
    }
}

TEST (OutputSamples, BypassFromAFileToItsOwnFormatAndDepthIsBitIdentical)
{
    struct Case
    {
        const char* format;
        int bits;
    };
    const Case cases[] = { { "wav", 16 },  { "wav", 24 },  { "wav", 32 },
                           { "aiff", 24 }, { "flac", 16 }, { "flac", 24 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c.format, c.bits));
        const ScratchFolder folder;
        // Loud, so that half the range and more is used.
        auto loop = drumLoop (48000.0, 1.0, 2);
        loop.applyGain (1.9f);
        const auto input = folder.file (juce::String ("in.") + c.format);
        writeAudio (input, loop, 48000.0, c.format, c.bits);

        // Neither a format nor a depth is given, so the renderer must take both from the input. It
        // writes to the folder "out" under the input's own name.
        const auto run =
            runRenderer ({ path (input), "-d", "out", "--set", "bypass=on", "--json" }, folder.path());
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto before = readAudio (input);
        const auto after = readAudio (folder.file ("out").getChildFile (input.getFileName()));
        EXPECT_EQ (after.bits, before.bits);
        int differing = 0;
        // Samples are compared for exact equality, with no tolerance; compareAudio below serves to
        // say where and how large the worst difference is.
        for (int ch = 0; ch < before.buffer.getNumChannels(); ++ch)
            for (int i = 0; i < before.buffer.getNumSamples(); ++i)
                differing += before.buffer.getSample (ch, i) != after.buffer.getSample (ch, i) ? 1 : 0;
        const auto difference = compareAudio (after.buffer, before.buffer);
        EXPECT_EQ (differing, 0) << "of " << 2 * before.buffer.getNumSamples() << " samples; largest "
                                 << difference.largest << " on channel " << difference.channel << " at "
                                 << difference.frame;
        const auto file = juce::JSON::parse (juce::String (run.out))["files"][0];
        EXPECT_FALSE (static_cast<bool> (file["dither"]));
        EXPECT_EQ (static_cast<int> (file["clippedSamples"]), 0);
    }
}

TEST (OutputSamples, DitherKeepsASignalBelowOneStepAndIsOnlyUsedWhenAsked)
{
    // A 1 kHz tone of 0.4 steps at 16 bits: rounding alone turns it into
    // silence; with TPDF dither it survives under noise of a quarter step
    // squared, the rounding error no longer following the signal.
    const ScratchFolder folder;
    constexpr double steps = 32768.0, amplitude = 0.4;
    juce::AudioBuffer<float> tone (1, 48000);
    // At 48 samples a cycle the tone fills exactly 1000 cycles, so its mean power is amplitude
    // squared over two, 0.08 steps squared.
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (
            0, i, static_cast<float> (amplitude / steps * std::sin (2.0 * M_PI * 1000.0 * i / 48000.0)));
    writeAudio (folder.file ("tone.wav"), tone, 48000.0, "wav", 32);

    struct Case
    {
        std::vector<std::string> options;
        bool dithered;
        const char* conversion;
        double gain;       // of the tone in the output, 1 for all of it
        double noisePower; // of the error, in steps squared
    };
    // Without dither 0.4 steps rounds to zero, so the error is the tone itself and its power 0.16
    // / 2 = 0.08. With TPDF dither the error is 1/12 from rounding plus 2/12 from the dither, 0.25
    // in all. A float file ignores the request and adds nothing.
    const Case cases[] = {
        { { "--bits", "16" },
          false,
          "rounded to the nearest 16-bit step, no dither",
          0.0,
          amplitude * amplitude / 2 },
        { { "--bits", "16", "--dither" },
          true,
          "rounded to the nearest 16-bit step, with TPDF dither",
          1.0,
          0.25 },
        { { "--bits", "32", "--dither" }, false, "none: 32-bit float", 1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        std::string label;
        for (const auto& option : c.options)
            label += option + " ";
        SCOPED_TRACE (label);
        std::vector<std::string> arguments{
            "tone.wav", "-o", "out.wav", "--overwrite", "--set", "bypass=on"
        };
        arguments.insert (arguments.end(), c.options.begin(), c.options.end());
        const auto run = runRenderer (arguments, folder.path());
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_NE (run.out.find (c.conversion), std::string::npos) << run.out;

        const auto output = readAudio (folder.file ("out.wav"));
        double correlation = 0.0, power = 0.0, errorPower = 0.0;
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            const double signal = tone.getSample (0, i) * steps,
                         written = output.buffer.getSample (0, i) * steps;
            // Correlation over power is the share of the tone left in the output. Noise unrelated
            // to the tone averages out: with a power sum near 3840 and noise of 0.25, the ratio
            // strays by about 0.008, well inside the 0.05 allowed below.
            correlation += written * signal;
            power += signal * signal;
            errorPower += (written - signal) * (written - signal);
        }
        EXPECT_NEAR (correlation / power, c.gain, 0.05);
        EXPECT_NEAR (errorPower / tone.getNumSamples(), c.noisePower, 0.02);

        // A second render, since the first printed the report as text. The argument list has a
        // fixed number of places, so a case with two options fills the third with --quiet.
        const auto json =
            runRenderer ({ "tone.wav", "-o", "json.wav", "--overwrite", "--json", "--set", "bypass=on",
                           c.options[0], c.options[1], c.options.size() > 2 ? c.options[2] : "--quiet" },
                         folder.path());
        EXPECT_EQ (static_cast<bool> (juce::JSON::parse (juce::String (json.out))["files"][0]["dither"]),
                   c.dithered)
            << json.out;
    }
}
