#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tolvo::render
{

// A FLAC writer that writes Vorbis comments ("NAME=value") with the audio,
// which the framework's own FLAC writer cannot. It takes 32-bit integers with
// the file's bits at the top, as the framework's integer writers do, writes 16
// or 24 bits at the encoder's default compression, and owns `stream` once it
// is made; on failure (null) the stream is left to the caller.
std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (juce::OutputStream* stream, double sampleRate,
                                                           int channels, int bits,
                                                           const juce::StringArray& comments);

} // namespace tolvo::render
