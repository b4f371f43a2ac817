// tolvo-render and the plug-in formats run the same processor: a file rendered
// by the built tolvo-render equals, sample for sample, what the built VST3 and
// LV2 plug-ins make of the same audio in a host, once the host's output is
// moved back by the latency the plug-in reports.

#include "tests/hosting/BuiltPlugins.h"
#include "tests/hosting/TestHost.h"
#include "tools/DrumLoop.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <unistd.h>

using tolvo::testhost::PluginFormat;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Setting
{
    const char* id;   // for tolvo-render
    const char* name; // as the host lists it
    const char* text; // typed into both
};

// A skewed frequency, a choice, a switch and a level that makes the safety
// limiter work, as well as the two amounts.
constexpr Setting settings[] = { { "attack", "Attack", "60" },  { "sustain", "Sustain", "-30" },
                                 { "output", "Output", "3" },   { "det_hp", "Detector HP", "120" },
                                 { "shape", "Shape", "Sharp" }, { "match", "Level Match", "Off" } };

juce::AudioBuffer<float> readFloatWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer;
    if (reader == nullptr)
        return buffer;
    buffer.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// A folder of its own, removed however the test ends.
struct ScratchFolder
{
    juce::File path =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("tolvo-crosscheck-" + juce::String (::getpid()) + "-", "", false);
    ScratchFolder() { path.createDirectory(); }
    ~ScratchFolder() { path.deleteRecursively(); }
};

class RenderCrossCheck : public ::testing::TestWithParam<PluginFormat>
{
};
} // namespace

TEST_P (RenderCrossCheck, HostedPluginAndRendererGiveTheSameAudioAfterLatencyAlignment)
{
    const ScratchFolder scratch;
    const auto& folder = scratch.path;

    const auto loop = tolvo::signals::makeDrumLoop (sampleRate, 2.0);
    const int frames = static_cast<int> (loop.frames());
    juce::AudioBuffer<float> input (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        input.setSample (0, i, static_cast<float> (0.5 * loop.left[static_cast<size_t> (i)]));
        input.setSample (1, i, static_cast<float> (0.5 * loop.right[static_cast<size_t> (i)]));
    }
    writeFloatWav (folder.getChildFile ("in.wav"), input);

    juce::StringArray command{ TOLVO_RENDER_EXE,
                               folder.getChildFile ("in.wav").getFullPathName(),
                               "-o",
                               folder.getChildFile ("out.wav").getFullPathName(),
                               "--quiet",
                               "--no-meters" };
    for (const auto& s : settings)
        command.addArray ({ "--set", juce::String (s.id) + "=" + s.text });
    juce::ChildProcess renderer;
    ASSERT_TRUE (renderer.start (command, juce::ChildProcess::wantStdErr));
    const auto messages = renderer.readAllProcessOutput();
    ASSERT_EQ (renderer.getExitCode(), 0u) << command.joinIntoString (" ") << "\n" << messages;
    const auto rendered = readFloatWav (folder.getChildFile ("out.wav"));
    ASSERT_EQ (rendered.getNumSamples(), frames);

    auto loaded = tolvo::testhost::loadPlugin (GetParam(), tolvo::testhost::builtPlugin (GetParam()),
                                               sampleRate, blockSize);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& instance = *loaded.instance;
    for (const auto& s : settings)
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        for (auto* candidate : instance.getParameters())
            if (candidate->getName (1024) == s.name)
                parameter = candidate;
        ASSERT_NE (parameter, nullptr) << s.name;
        parameter->setValueNotifyingHost (parameter->getValueForText (s.text));
    }

    // The host plays the file and then silence for as long as the plug-in's
    // latency, as a DAW's bounce with latency compensation does.
    juce::AudioBuffer<float> hosted (2, frames + 4096);
    hosted.clear();
    for (int c = 0; c < 2; ++c)
        hosted.copyFrom (c, 0, input, c, 0, frames);
    tolvo::testhost::processInBlocks (instance, hosted, blockSize);
    tolvo::testhost::dispatchMessagesUntil ([&] { return instance.getLatencySamples() == 251; }, 2000);
    const int latency = instance.getLatencySamples();
    ASSERT_EQ (latency, 251);

    float largest = 0.0f;
    int where = 0, channel = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const float d = std::abs (hosted.getSample (c, i + latency) - rendered.getSample (c, i));
            if (d > largest)
            {
                largest = d;
                where = i;
                channel = c;
            }
        }
    // The same processor on the same float samples with the same parameter
    // values: nothing may differ, not even by a rounding step.
    EXPECT_EQ (largest, 0.0f) << "hosted and rendered audio differ by " << largest << " on channel "
                              << channel << " at frame " << where;

    float shaped = 0.0f;
    for (int i = 0; i < frames; ++i)
        shaped = std::max (shaped, std::abs (rendered.getSample (0, i) - input.getSample (0, i)));
    EXPECT_GT (shaped, 0.01f) << "the settings do not change the sound";
}

INSTANTIATE_TEST_SUITE_P (BuiltPlugins, RenderCrossCheck,
                          ::testing::Values (PluginFormat::vst3, PluginFormat::lv2),
                          [] (const auto& info)
                          { return std::string (tolvo::testhost::formatName (info.param)); });
