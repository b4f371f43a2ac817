#include "dsp/SafetyLimiter.h"

#include <algorithm>
#include <cmath>

namespace tolvo
{

namespace
{
// The meters read the audio narrowed to float, which can round a sample's
// magnitude down by up to 2^-24 of it; the gain is computed for a peak larger
// by twice that, so the delayed double-precision samples themselves, and not
// only their float images, end at or under the ceiling.
constexpr double narrowingAllowance = 1.0 + 0x1.0p-23;

// Twice the frames in the given time, at least 8: windows are even so that the
// two moving averages of W / 2 frames together span W - 1 frames, which the
// hold of W frames covers.
int doubledFrames (double seconds, double sampleRate) noexcept
{
    return 2 * (int) std::max (4L, std::lround (seconds * sampleRate));
}
} // namespace

void GainPath::allocate (int maxWindow)
{
    minValues.assign ((size_t) maxWindow + 1, 1.0);
    minTimes.assign ((size_t) maxWindow + 1, 0);
    avg1.assign ((size_t) maxWindow / 2, 1.0);
    avg2 = avg1;
    outDelay.assign ((size_t) maxWindow, 1.0);
}

void GainPath::initialise (int window, int maxWindow) noexcept
{
    extraDelay = maxWindow - window;
    std::fill (avg1.begin(), avg1.end(), 1.0);
    std::fill (avg2.begin(), avg2.end(), 1.0);
    std::fill (outDelay.begin(), outDelay.end(), 1.0);
    time = 0;
    head = 0;
    count = 0;
    avgIndex = 0;
    outIndex = 0;
    envelope = 1.0;
    sum1 = sum2 = (double) (window / 2);
}

double GainPath::tick (double requiredGain, int window, int maxWindow, double releaseCoef) noexcept
{
    // Sliding minimum over the last W inputs: a queue of values increasing from
    // front to back, each tagged with the frame it arrived in. It never holds
    // more than W + 1 entries, so a ring of W + 1 suffices.
    const int ringLength = window + 1;
    double* const values = minValues.data();
    std::int64_t* const times = minTimes.data();

    while (count > 0)
    {
        int newest = head + count - 1;
        if (newest >= ringLength)
            newest -= ringLength;
        if (values[newest] < requiredGain)
            break;
        --count;
    }

    int slot = head + count;
    if (slot >= ringLength)
        slot -= ringLength;
    values[slot] = requiredGain;
    times[slot] = time;
    ++count;

    if (times[head] <= time - window)
    {
        if (++head == ringLength)
            head = 0;
        --count;
    }

    const double minimum = values[head];
    ++time;

    // Deeper reductions take effect at once; the return toward 1 is slow.
    if (minimum >= envelope)
        envelope += (minimum - envelope) * releaseCoef;
    else
        envelope = minimum;

    // Two running-sum moving averages of W / 2 frames turn a step into a smooth
    // ramp of about W frames.
    const int averageLength = window / 2;
    const double scale = 1.0 / averageLength;
    sum1 += envelope - avg1[avgIndex];
    avg1[avgIndex] = envelope;
    const double average1 = sum1 * scale;
    sum2 += average1 - avg2[avgIndex];
    avg2[avgIndex] = average1;
    const double average2 = scale * sum2;
    if (++avgIndex == averageLength)
        avgIndex = 0;

    const double gain = std::min (1.0, average2);

    // A window shorter than the largest one is padded with gain delay so the
    // audio delay, fixed by the largest window, still lines up.
    outDelay[outIndex] = gain;
    int readIndex = outIndex - extraDelay;
    if (readIndex < 0)
        readIndex += maxWindow;
    const double delayed = outDelay[readIndex];
    if (++outIndex == maxWindow)
        outIndex = 0;

    return delayed;
}

void SafetyLimiter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    meters[0].prepare (sampleRate);
    meters[1].prepare (sampleRate);

    maxWindow = doubledFrames (0.00075, sampleRate);
    window = std::min (doubledFrames (0.001, sampleRate), maxWindow);

    const auto ringLength = (size_t) delaySamples() + 1;
    delayL.assign (ringLength, 0.0);
    delayR.assign (ringLength, 0.0);

    for (GainPath& path : paths)
        path.allocate (maxWindow);

    peaksL.assign (maxBlock, 0.0f);
    peaksR.assign (maxBlock, 0.0f);
    reset();
}

void SafetyLimiter::reset() noexcept
{
    std::fill (delayL.begin(), delayL.end(), 0.0);
    std::fill (delayR.begin(), delayR.end(), 0.0);
    meters[0].reset();
    meters[1].reset();

    for (GainPath& path : paths)
        path.initialise (window, maxWindow);

    driveSmoothed = -1.0;
    write = 0;
}

void SafetyLimiter::configure (double driveDb, double ceilingDb, double releaseMs, double lookaheadMs,
                               double newLink) noexcept
{
    driveTarget = std::pow (10.0, driveDb / 20.0);
    if (driveSmoothed < 0.0)
        driveSmoothed = driveTarget;

    ceiling = std::pow (10.0, ceilingDb / 20.0);
    releaseCoef = 1.0 - std::exp (-1.0 / (std::max (0.1, releaseMs) * 0.001 * sampleRate));
    link = std::clamp (newLink, 0.0, 1.0);

    const int newWindow = std::min (doubledFrames (lookaheadMs * 0.0005, sampleRate), maxWindow);
    if (newWindow != window)
    {
        window = newWindow;
        for (GainPath& path : paths)
            path.initialise (window, maxWindow);
    }
}

int SafetyLimiter::delaySamples() const noexcept
{
    return maxWindow + meters[0].detectionDelay();
}

double SafetyLimiter::processSample (double& left, double& right, bool bypass) noexcept
{
    Stereo frame = makeStereo (left, right);
    double gainDb = 0.0;
    processBlock (&frame, &gainDb, 1, bypass);
    left = frame[0];
    right = frame[1];
    return gainDb;
}

void SafetyLimiter::processBlock (Stereo* audio, double* gainDb, int n, bool bypass) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        driveSmoothed += (driveTarget - driveSmoothed) * 0.002;
        const double drive = bypass ? 1.0 : driveSmoothed;
        audio[i] = drive * audio[i];
    }

    // The meters keep running while bypassed so that switching SAFETY on finds
    // them filled with the current signal.
    for (int i = 0; i < n; ++i)
    {
        peaksL[(size_t) i] = (float) audio[i][0];
        peaksR[(size_t) i] = (float) audio[i][1];
    }
    meters[0].measureBlock (peaksL.data(), peaksL.data(), n);
    meters[1].measureBlock (peaksR.data(), peaksR.data(), n);

    const int ringLength = (int) delayL.size();
    for (int i = 0; i < n; ++i)
    {
        const float peakL = peaksL[(size_t) i];
        const float peakR = peaksR[(size_t) i];
        const double boundL = narrowingAllowance * peakL;
        const double boundR = narrowingAllowance * peakR;
        const double gL = (!bypass && boundL > ceiling) ? ceiling / boundL : 1.0;
        const double gR = (!bypass && boundR > ceiling) ? ceiling / boundR : 1.0;
        const double gMin = std::min (gL, gR);

        const double gainL = paths[0].tick (gL + (gMin - gL) * link, window, maxWindow, releaseCoef);
        const double gainR =
            link > 0.999 ? gainL : paths[1].tick (gR + (gMin - gR) * link, window, maxWindow, releaseCoef);

        // The rings hold maxWindow + T + 1 frames: the slot after the write
        // position holds the frame written maxWindow + T frames ago.
        delayL[(size_t) write] = audio[i][0];
        delayR[(size_t) write] = audio[i][1];
        int read = write + 1;
        if (read == ringLength)
            read = 0;
        audio[i] = makeStereo (gainL * delayL[(size_t) read], gainR * delayR[(size_t) read]);
        write = read;

        const double lowest = std::min (gainL, gainR);
        gainDb[i] = lowest >= 1.0 ? 0.0 : 20.0 * std::log10 (std::max (1.0e-9, lowest));
    }
}

} // namespace tolvo
