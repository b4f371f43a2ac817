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

    // Starts a bar, labelled with a file's name or the batch's count; shown
    // only when the audio is long enough.
    void begin (const juce::String& label, double seconds);
    // Redraws the bar when its percentage, label or note (such as the time
    // left) changed.
    void update (double fraction, const juce::String& note = {});
    void setLabel (const juce::String& label);
    // Erases the bar's line for other output; the next update draws it again.
    void clear();
    // Erases the bar's line and stops showing it.
    void end();

    static bool isTerminal (std::FILE* stream);

private:
    std::FILE* stream;
    bool enabled;
    bool showing = false;
    bool drawn = false;
    int lastPercent = -1;
    juce::String label, lastNote;
};

} // namespace tolvo::render
