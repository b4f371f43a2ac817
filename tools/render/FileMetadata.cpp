/*
 * Builds the tags an output file gets and recognises the program's own mark in an input. Both
 * directions share the same keys and the same prefix test, so a change to the mark or to a key
 * must keep writing and detection in step. WAV, AIFF and Ogg Vorbis tags travel as key/value
 * metadata, while the FLAC mark travels in a separate list of "NAME=value" comments.
 */
#include "tools/render/FileMetadata.h"

#include <FLAC/metadata.h>

namespace tolvo::render
{
namespace
{
// The keys the framework's readers and writers use.
constexpr const char* wavSoftwareKey = "ISFT";
constexpr const char* oggEncoderKey = "encoder";
constexpr const char* aiffNoteCountKey = "NumCueNotes";
constexpr const char* flacEncoderField = "ENCODER";

juce::String aiffNoteKey (int index, const char* part)
{
    return "CueNote" + juce::String (index) + part;
}

// Tests the prefix only, without the version, so marks written by other versions count too.
bool isMark (const juce::String& text)
{
    return text.startsWith ("tolvo-render");
}

} // namespace

juce::String rendererMark()
{
    return juce::String ("tolvo-render ") + JucePlugin_VersionString;
}

juce::StringPairArray outputMetadata (const InputAudio& input, FileFormat outputFormat)
{
    // Keys differ between formats, so the input's values are kept only when the format stays the
    // same. Otherwise the set starts empty.
    auto metadata = input.reader != nullptr && input.format == outputFormat ? input.reader->metadataValues
                                                                            : juce::StringPairArray();
    switch (outputFormat)
    {
        case FileFormat::wav:
            metadata.set (wavSoftwareKey, rendererMark());
            break;
        case FileFormat::oggVorbis:
            metadata.set (oggEncoderKey, rendererMark());
            break;
        case FileFormat::aiff:
        {
            // A comment of our own after the input's, or in place of the mark
            // an earlier render left.
            const int notes = metadata.getValue (aiffNoteCountKey, "0").getIntValue();
            // With two notes and no mark, index stays 2 and the count becomes max(2, 3) = 3. If
            // note 1 holds the mark, index is 1, the count stays 2 and that note is overwritten,
            // so repeated renders don't pile up marks.
            int index = notes;
            for (int i = 0; i < notes; ++i)
                if (isMark (metadata.getValue (aiffNoteKey (i, "Text"), {})))
                    index = i;
            metadata.set (aiffNoteCountKey, juce::String (std::max (notes, index + 1)));
            metadata.set (aiffNoteKey (index, "TimeStamp"), "0");
            metadata.set (aiffNoteKey (index, "Identifier"), "0");
            metadata.set (aiffNoteKey (index, "Text"), rendererMark());
            break;
        }
        case FileFormat::flac:
            // Written after the audio, as Vorbis comments.
            break;
    }
    return metadata;
}

juce::StringArray outputFlacComments (const InputAudio& input)
{
    juce::StringArray comments;
    // Drops every encoder entry, whatever its case, so exactly one remains after the add below.
    // The other comments keep their order.
    for (const auto& comment : input.flacComments)
        if (!comment.upToFirstOccurrenceOf ("=", false, false).equalsIgnoreCase (flacEncoderField))
            comments.add (comment);
    comments.add (juce::String (flacEncoderField) + "=" + rendererMark());
    return comments;
}

bool isRendererOutput (const InputAudio& input)
{
    if (input.reader == nullptr)
        return false;
    const auto& metadata = input.reader->metadataValues;
    switch (input.format)
    {
        case FileFormat::wav:
            return isMark (metadata.getValue (wavSoftwareKey, {}));
        case FileFormat::oggVorbis:
            return isMark (metadata.getValue (oggEncoderKey, {}));
        case FileFormat::aiff:
            // A missing or non-numeric count reads as 0, so the loop is skipped and the file
            // counts as unmarked.
            for (int i = 0; i < metadata.getValue (aiffNoteCountKey, "0").getIntValue(); ++i)
                if (isMark (metadata.getValue (aiffNoteKey (i, "Text"), {})))
                    return true;
            return false;
        case FileFormat::flac:
            // Name and value are split at the first "=", so a value may itself contain one. An
            // entry without "=" has an empty value and never matches.
            for (const auto& comment : input.flacComments)
                if (comment.upToFirstOccurrenceOf ("=", false, false).equalsIgnoreCase (flacEncoderField) &&
                    isMark (comment.fromFirstOccurrenceOf ("=", false, false)))
                    return true;
            return false;
    }
    return false;
}

juce::StringArray readFlacComments (const juce::File& file)
{
    juce::StringArray comments;
    FLAC__StreamMetadata* tags = nullptr;
    if (!FLAC__metadata_get_tags (file.getFullPathName().toRawUTF8(), &tags) || tags == nullptr)
        return comments;
    // This refers into the block libFLAC allocated, so the strings must be built before the delete
    // below. Entries are read by their stored length.
    const auto& vorbis = tags->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < vorbis.num_comments; ++i)
        comments.add (juce::String::fromUTF8 (reinterpret_cast<const char*> (vorbis.comments[i].entry),
                                              static_cast<int> (vorbis.comments[i].length)));
    FLAC__metadata_object_delete (tags);
    return comments;
}

} // namespace tolvo::render
