#pragma once

// What an output carries besides its samples: the input's own metadata when
// the format is kept (WAV chunks, AIFF markers and comments, FLAC and Ogg
// Vorbis tags), and a mark naming tolvo-render as the software that wrote it,
// by which a later run knows its own outputs:
// - WAV: the LIST INFO software entry (ISFT);
// - AIFF: a comment (COMT) of its own;
// - FLAC and Ogg Vorbis: the ENCODER tag.

#include "tools/render/AudioFiles.h"

#include <juce_core/juce_core.h>

namespace tolvo::render
{

// "tolvo-render 1.4.1".
juce::String rendererMark();

// The metadata to hand the output's writer.
juce::StringPairArray outputMetadata (const InputAudio& input, FileFormat outputFormat);

// The Vorbis comments ("NAME=value") a FLAC output gets: the input's, when it
// is FLAC too, with ENCODER naming this program.
juce::StringArray outputFlacComments (const InputAudio& input);

// Whether an opened input carries the mark: a file tolvo-render wrote.
bool isRendererOutput (const InputAudio& input);

// A FLAC file's Vorbis comments, in the file's order; empty when it has none
// or cannot be read.
juce::StringArray readFlacComments (const juce::File& file);

} // namespace tolvo::render
