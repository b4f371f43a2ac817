#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace tolvo::render
{

// A one-line progress bar on a terminal, redrawn in place. It shows only when
// the stream is a terminal and the file is long enough for rendering it to
// take a noticeable moment; otherwise every call does nothing.
class TerminalProgress
{
public:
    // Files at least this long (in seconds of audio) get a bar.
    static constexpr double minimumSeconds = 5.0;

    explicit TerminalProgress (std::FILE* stream, bool enabled);

    // Starts a bar for a file; shown only when the file is long enough.
    void begin (const juce::String& name, double seconds);
    void update (double fraction);
    // Clears the bar's line.
    void end();

    static bool isTerminal (std::FILE* stream);

private:
    std::FILE* stream;
    bool enabled;
    bool showing = false;
    int lastPercent = -1;
    juce::String label;
};

} // namespace tolvo::render
