#include "tools/render/SafeOutputFile.h"

#include "tools/render/Interrupts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <signal.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tolvo::render
{
namespace
{
juce::String systemError (int code)
{
    return juce::String (std::strerror (code));
}

// rename(2) without replacing: the kernel's RENAME_NOREPLACE where the file
// system has it, else a hard link (which fails on an existing name) and an
// unlink of the temporary name.
int renameWithoutReplacing (const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    if (::link (from, to) == 0)
    {
        ::unlink (from);
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // A file system without hard links: the check and the rename are two
    // steps, which is the best it allows.
    if (::access (to, F_OK) == 0)
        return EEXIST;
    return ::rename (from, to) == 0 ? 0 : errno;
}
// The host, as a name part: what is not a letter, digit, dot or dash is '_'.
juce::String hostName()
{
    char name[256] = {};
    if (::gethostname (name, sizeof (name) - 1) != 0 || name[0] == 0)
        return "host";
    juce::String host;
    for (const char* c = name; *c != 0; ++c)
        host << (std::isalnum (static_cast<unsigned char> (*c)) || *c == '.' || *c == '-' ? *c : '_');
    return host;
}

// Whether a temporary file's name says it is this host's and its process is
// gone: such a file is what a killed run left.
bool isStale (const juce::String& name, const juce::String& host)
{
    const juce::String prefix = ".tolvo-render-";
    if (!name.startsWith (prefix) || !name.endsWith (".tmp"))
        return false;
    // HOST-PID-HEX: the host may hold dashes, the other two do not.
    const auto body = name.substring (prefix.length(), name.length() - 4);
    const auto beforeHex = body.upToLastOccurrenceOf ("-", false, false);
    const auto pidText = beforeHex.fromLastOccurrenceOf ("-", false, false);
    if (beforeHex.upToLastOccurrenceOf ("-", false, false) != host || pidText.isEmpty() ||
        !pidText.containsOnly ("0123456789") || pidText.length() > 9)
        return false;
    const auto pid = static_cast<pid_t> (pidText.getIntValue());
    // A process of another user answers EPERM: alive all the same.
    return pid > 0 && pid != ::getpid() && ::kill (pid, 0) != 0 && errno == ESRCH;
}

std::mutex removedLock;
std::vector<std::pair<juce::File, juce::int64>> removedFiles;
} // namespace

juce::String temporaryNamePrefix()
{
    static const auto prefix = ".tolvo-render-" + hostName() + "-" + juce::String (::getpid()) + "-";
    return prefix;
}

int removeStaleTemporaryFiles (const juce::File& folder)
{
    // Once for each folder in a run: a run's own files are never stale.
    static std::mutex lock;
    static std::set<juce::String> swept;
    {
        const std::scoped_lock guard (lock);
        if (!swept.insert (folder.getFullPathName()).second)
            return 0;
    }
    int removed = 0;
    const auto host = hostName();
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, ".tolvo-render-*.tmp"))
        if (const auto size = file.getSize(); isStale (file.getFileName(), host) && file.deleteFile())
        {
            ++removed;
            const std::scoped_lock guard (removedLock);
            removedFiles.emplace_back (file, size);
        }
    return removed;
}

std::vector<std::pair<juce::File, juce::int64>> takeRemovedTemporaryFiles()
{
    const std::scoped_lock guard (removedLock);
    return std::exchange (removedFiles, {});
}

SafeOutputFile::SafeOutputFile (const juce::File& destinationFile, juce::String& error)
    : destination (destinationFile)
{
    const auto folder = destination.getParentDirectory();
    if (!folder.isDirectory())
    {
        // Other threads of a batch may create the same folders at the same
        // moment; a folder that appears meanwhile is no failure, at any depth
        // (the framework's own call gives up when a parent appears).
        std::error_code failure;
        std::filesystem::create_directories (folder.getFullPathName().toStdString(), failure);
        if (!folder.isDirectory())
        {
            error = "cannot create the folder " + folder.getFullPathName() + ": " +
                    (failure ? juce::String (failure.message()) : juce::String ("not a folder"));
            return;
        }
    }

    removeStaleTemporaryFiles (folder);

    // Created exclusively, so two runs writing into one folder never share a
    // temporary file. The name is registered for clean-up before the file
    // exists and forgotten after it is gone, so a second interrupt, on
    // whichever thread it lands, never finds the file existing but unknown.
    juce::Random random;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto candidate = folder.getChildFile (temporaryNamePrefix() +
                                                    juce::String::toHexString (random.nextInt64()) + ".tmp");
        const auto path = candidate.getFullPathName();
        const int slot = registerTemporaryFile (path.toRawUTF8());
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            ::close (fd);
            temporary = candidate;
            cleanUpSlot = slot;
            return;
        }
        const int failure = errno;
        // Not ours: another run's file of the same name, or none at all.
        unregisterTemporaryFile (slot);
        if (failure != EEXIST)
        {
            error = "cannot write in " + folder.getFullPathName() + ": " + systemError (failure);
            return;
        }
    }
    error = "cannot create a temporary file in " + folder.getFullPathName();
}

SafeOutputFile::~SafeOutputFile()
{
    discard();
}

std::unique_ptr<OutputFileStream> SafeOutputFile::createStream()
{
    if (!isOpen())
        return {};
    // Writers hand over one block at a time; a large buffer saves system calls.
    auto stream = std::make_unique<OutputFileStream> (temporary, 1 << 18, &streamFailure);
    if (!stream->openedOk())
        return {};
    return stream;
}

juce::String SafeOutputFile::writeFailure() const
{
    return streamFailure == 0 ? juce::String() : systemError (streamFailure);
}

OutputFileStream::OutputFileStream (const juce::File& file, size_t bufferSize, int* failureRecord)
    : record (failureRecord), buffer (std::max<size_t> (bufferSize, 1))
{
    descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        fail (errno);
}

void OutputFileStream::fail (int code) noexcept
{
    if (failure != 0)
        return;
    failure = code;
    if (record != nullptr)
        *record = code;
}

OutputFileStream::~OutputFileStream()
{
    if (descriptor >= 0)
    {
        writeBuffer();
        ::close (descriptor);
    }
}

juce::Result OutputFileStream::getStatus() const
{
    return failure == 0 ? juce::Result::ok() : juce::Result::fail (systemError (failure));
}

bool OutputFileStream::writeBuffer()
{
    // A write the disk takes only part of is carried on until the system
    // says why it takes no more.
    size_t done = 0;
    while (failure == 0 && done < buffered)
    {
        const auto written = ::write (descriptor, buffer.data() + done, buffered - done);
        if (written < 0 && errno != EINTR)
            fail (errno);
        else if (written > 0)
            done += static_cast<size_t> (written);
    }
    buffered = 0;
    return failure == 0;
}

void OutputFileStream::flush()
{
    if (descriptor >= 0)
        writeBuffer();
}

bool OutputFileStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || !writeBuffer())
        return false;
    if (::lseek (descriptor, static_cast<off_t> (newPosition), SEEK_SET) < 0)
    {
        fail (errno);
        return false;
    }
    position = newPosition;
    return true;
}

bool OutputFileStream::write (const void* data, size_t bytes)
{
    if (descriptor < 0 || failure != 0)
        return false;
    const auto* source = static_cast<const char*> (data);
    while (bytes > 0)
    {
        if (buffered == buffer.size() && !writeBuffer())
            return false;
        const auto part = std::min (bytes, buffer.size() - buffered);
        std::memcpy (buffer.data() + buffered, source, part);
        buffered += part;
        source += part;
        bytes -= part;
        position += static_cast<juce::int64> (part);
    }
    return true;
}

bool SafeOutputFile::commit (bool replace, juce::String& error)
{
    if (!isOpen())
    {
        error = "nothing to commit";
        return false;
    }
    const auto from = temporary.getFullPathName();
    const auto to = destination.getFullPathName();
    int failure = 0;
    {
        // Forgotten only once renamed: a second interrupt in between finds
        // the temporary name gone and leaves the finished file alone.
        failure = replace ? (::rename (from.toRawUTF8(), to.toRawUTF8()) == 0 ? 0 : errno)
                          : renameWithoutReplacing (from.toRawUTF8(), to.toRawUTF8());
        if (failure == 0)
        {
            unregisterTemporaryFile (std::exchange (cleanUpSlot, -1));
            temporary = juce::File();
        }
    }
    if (failure != 0)
    {
        error = failure == EEXIST ? to + " already exists (use --overwrite to replace it)"
                                  : "cannot create " + to + ": " + systemError (failure);
        discard();
        return false;
    }
    return true;
}

void SafeOutputFile::discard()
{
    // Removed before it is forgotten: a second interrupt in between only
    // finds the name gone.
    if (isOpen())
        ::unlink (temporary.getFullPathName().toRawUTF8());
    unregisterTemporaryFile (std::exchange (cleanUpSlot, -1));
    temporary = juce::File();
}

} // namespace tolvo::render
