/*
 * Draws a progress bar that rewrites one terminal line in place, and prints nothing when the
 * stream is no terminal. begin() decides whether a file is long enough to show, update() redraws
 * only on a visible change, and end() erases the line.
 */
#include "tools/render/TerminalProgress.h"

#include <algorithm>
#include <unistd.h>

namespace tolvo::render
{
namespace
{
constexpr int barWidth = 32;
constexpr int labelWidth = 36;
} // namespace

TerminalProgress::TerminalProgress (std::FILE* out, bool wanted)
    : stream (out), enabled (wanted && isTerminal (out))
{
}

bool TerminalProgress::isTerminal (std::FILE* out)
{
    return out != nullptr && ::isatty (::fileno (out)) == 1;
}

void TerminalProgress::begin (const juce::String& name, double seconds)
{
    end();
    showing = enabled && seconds >= minimumSeconds;
    setLabel (name);
    update (0.0);
}

void TerminalProgress::setLabel (const juce::String& name)
{
    const auto shortened =
        name.length() > labelWidth ? "..." + name.getLastCharacters (labelWidth - 3) : name;
    // Forces the next update() to draw even if percentage and note are unchanged.
    if (shortened != label)
        drawn = false;
    label = shortened;
}

void TerminalProgress::update (double fraction, const juce::String& note)
{
    if (!showing)
        return;
    // Truncated, not rounded: 0.999 shows 99.
    const int percent = std::clamp (static_cast<int> (fraction * 100.0), 0, 100);
    if (drawn && percent == lastPercent && note == lastNote)
        return;
    drawn = true;
    lastPercent = percent;
    lastNote = note;
    // Whole cells only: 50 % fills 16 of 32, 99 % fills 31.
    const int filled = percent * barWidth / 100;
    // The closing escape erases what a longer earlier line left behind.
    std::fprintf (stream, "\r%-*s [%s%s] %3d %%%s%s\033[K", labelWidth, label.toRawUTF8(),
                  juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString ("-", barWidth - filled).toRawUTF8(), percent,
                  note.isEmpty() ? "" : "  ", note.toRawUTF8());
    std::fflush (stream);
}

void TerminalProgress::clear()
{
    if (!showing || !drawn)
        return;
    // Return to the start of the line and erase it, so what follows starts clean.
    std::fprintf (stream, "\r\033[K");
    std::fflush (stream);
    drawn = false;
}

void TerminalProgress::end()
{
    // Must precede the reset below, as clear() does nothing once showing is false.
    clear();
    showing = false;
}

} // namespace tolvo::render
