#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tolvo::render
{

// A file that appears under its name only when it is complete. It is written
// as a hidden temporary file in the destination folder (".tolvo-render-*.tmp",
// so the final rename never crosses file systems) and renamed at `commit`; a
// file that is never committed is deleted when this object goes, so an
// interrupted or failed write leaves nothing behind under the final name.
class SafeOutputFile
{
public:
    // Creates the destination's folder if needed and the temporary file.
    // `error` says why when it fails (then `isOpen` is false).
    SafeOutputFile (const juce::File& destination, juce::String& error);
    ~SafeOutputFile();

    SafeOutputFile (const SafeOutputFile&) = delete;
    SafeOutputFile& operator= (const SafeOutputFile&) = delete;

    bool isOpen() const noexcept { return temporary != juce::File(); }
    const juce::File& temporaryFile() const noexcept { return temporary; }
    const juce::File& destinationFile() const noexcept { return destination; }

    // A stream on the temporary file; the caller (or a writer it hands the
    // stream to) owns it.
    std::unique_ptr<juce::FileOutputStream> createStream() const;

    // Gives the temporary file its final name. Without `replace`, an existing
    // file of that name is never replaced, even one that appeared while the
    // file was being written. Returns false with `error` set when it fails;
    // the temporary file is then deleted.
    bool commit (bool replace, juce::String& error);

    // Deletes the temporary file now.
    void discard();

private:
    juce::File destination;
    juce::File temporary;
    int cleanUpSlot = -1; // where a second interrupt finds the temporary file
};

} // namespace tolvo::render
