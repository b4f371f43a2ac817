/*
 * Renders the synthesized drum loop to a stereo WAV and supplies the settings that go with it.
 * Samples are scaled into a float buffer, encoded into a temporary file and read back to check the
 * length. Only then is the file committed under the requested name, so an earlier failure returns
 * before the commit.
 */
#include "tools/render/DemoLoop.h"

#include "tools/DrumLoop.h"
#include "tools/render/AudioFiles.h"
#include "tools/render/SafeOutputFile.h"

namespace tolvo::render
{

juce::Result writeDemoLoop (const juce::File& file, bool overwrite)
{
    if (file.exists() && !overwrite)
        return juce::Result::fail (file.getFullPathName() +
                                   " already exists (use --overwrite to replace it)");

    const auto loop = signals::makeDrumLoop (demoSampleRate, demoSeconds);
    // The synthesized kit peaks just above full scale. A drum stem as it comes
    // from a session peaks around -6 dBFS, which leaves the shaping room.
    constexpr double headroom = 0.5011872336272722;
    juce::AudioBuffer<float> buffer (2, static_cast<int> (loop.frames()));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The factor is 10^(-6/20), about 0.5012, so a sample of 1.0 is stored near -6 dBFS.
        buffer.setSample (0, i, static_cast<float> (loop.left[static_cast<size_t> (i)] * headroom));
        buffer.setSample (1, i, static_cast<float> (loop.right[static_cast<size_t> (i)] * headroom));
    }

    juce::String error;
    SafeOutputFile output (file, error);
    if (!output.isOpen())
        return juce::Result::fail (error);
    auto stream = output.createStream();
    if (stream == nullptr)
        return juce::Result::fail ("cannot write " + output.temporaryFile().getFullPathName());
    auto* const rawStream = stream.get();
    auto writer = createWriter ({ FileFormat::wav, 24, {} }, rawStream, demoSampleRate, 2, {});
    if (writer == nullptr)
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    // The writer owns the stream from here. Releasing it before the null check would leak it
    // whenever no writer was made.
    stream.release();
    const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    rawStream->flush();
    // Read the status before the reset, which destroys the stream along with the writer. The reset
    // also completes the WAV header, so the read-back must follow it.
    const bool streamOk = rawStream->getStatus().wasOk();
    writer.reset();
    if (!written || !streamOk || readBackShape (output.temporaryFile()).frames != buffer.getNumSamples())
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    if (!output.commit (overwrite, error))
        return juce::Result::fail (error);
    return juce::Result::ok();
}

std::vector<ParameterSetting> punchySettings()
{
    return { { ids::attack, "60" }, { ids::sustain, "-35" }, { ids::match, "on" }, { ids::guard, "on" } };
}

} // namespace tolvo::render
