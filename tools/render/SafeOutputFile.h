#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace tolvo::render
{

// A buffered stream on a file that keeps the system's reason when a write
// fails. The framework's file stream loses it when the disk takes part of a
// write and refuses the rest (a full disk, a file-size limit): it then
// reports a failure with no reason at all.
class OutputFileStream : public juce::OutputStream
{
public:
    // Opens the file for writing, emptied; see getStatus(). A failure is
    // also recorded in `failureRecord` (an errno), which may outlive the
    // stream.
    OutputFileStream (const juce::File& file, size_t bufferSize, int* failureRecord = nullptr);
    ~OutputFileStream() override;

    // The system's reason for the first write that failed, or for the file
    // not opening; ok while every byte went where it should.
    juce::Result getStatus() const;
    bool openedOk() const noexcept { return descriptor >= 0; }

    void flush() override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t bytes) override;

private:
    bool writeBuffer();

    void fail (int code) noexcept;

    int descriptor = -1;
    int failure = 0; // errno of the first failure
    int* record = nullptr;
    std::vector<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
};

// The start of this process's temporary file names:
// ".tolvo-render-HOST-PID-", then a random part and ".tmp".
juce::String temporaryNamePrefix();

// Removes the temporary files in `folder` that a run of this host left and
// whose process is gone (a run killed outright cannot remove its own); files
// of a live process, or of another host sharing the folder, stay. Each folder
// is looked at once in a run. Returns how many were removed.
int removeStaleTemporaryFiles (const juce::File& folder);

// The files removeStaleTemporaryFiles removed so far, with their sizes in
// bytes; the list is emptied.
std::vector<std::pair<juce::File, juce::int64>> takeRemovedTemporaryFiles();

// A file that appears under its name only when it is complete. It is written
// as a hidden temporary file in the destination folder (named as above, so
// the final rename never crosses file systems) and renamed at `commit`; a
// file that is never committed is deleted when this object goes, so an
// interrupted or failed write leaves nothing behind under the final name.
// Stale temporary files a killed run left in that folder are removed first.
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
    std::unique_ptr<OutputFileStream> createStream();

    // Why writing through a stream of this file failed, in the system's
    // words, even after the stream is gone; empty while nothing failed.
    juce::String writeFailure() const;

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
    int cleanUpSlot = -1;  // where a second interrupt finds the temporary file
    int streamFailure = 0; // errno of a failed write through createStream's stream
};

} // namespace tolvo::render
