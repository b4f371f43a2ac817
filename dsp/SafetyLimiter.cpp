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

// The reported gain: 0 without reduction, else in dB, no lower than -180 dB.
double gainToDb (double gain) noexcept
{
    return gain >= 1.0 ? 0.0 : 20.0 * std::log10 (std::max (1.0e-9, gain));
}
} // namespace

void GainPath::allocate (int maxWindow)
{
    minValues.assign ((size_t) (maxWindow + 1 + lineSlack), 1.0);
    minTimes.assign (minValues.size(), 0);
    avg1.assign ((size_t) (maxWindow / 2 + lineSlack), 1.0);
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
    restingFrames = 0;
    restingGain = 1.0;
}

void GainPath::process (const double* required, double* gains, int n, int window, int maxWindow,
                        double releaseCoef) noexcept
{
    const int averageLength = window / 2;

    // A path that has asked for no reduction for long enough is at a fixed
    // point: the queue holds a single 1, the envelope no longer moves (it
    // reaches exactly 1, or stops just below it once each step of the release
    // rounds away), both averages hold one value each and so does the gain
    // delay. Frames that ask for no reduction then change nothing but the
    // frame of the queue's entry.
    const int restingAfter = window + 1 + 2 * (averageLength + 1) + maxWindow + 1;
    if (restingFrames >= restingAfter &&
        std::all_of (required, required + n, [] (double a) { return a == 1.0; }))
    {
        std::fill_n (gains, n, restingGain);
        time += n;
        minTimes[(size_t) head] = time - 1;
        restingFrames = std::min (restingFrames + n, restingAfter);
        return;
    }

    // Move the live parts of the lines to their starts when this block would
    // run past the ends.
    double* const values = minValues.data();
    std::int64_t* const times = minTimes.data();
    if (head + count + n > (int) minValues.size())
    {
        std::copy_n (values + head, count, values);
        std::copy_n (times + head, count, times);
        head = 0;
    }
    double* const averages1 = avg1.data();
    double* const averages2 = avg2.data();
    if (avgIndex + averageLength + n > (int) avg1.size())
    {
        std::copy_n (averages1 + avgIndex, averageLength, averages1);
        std::copy_n (averages2 + avgIndex, averageLength, averages2);
        avgIndex = 0;
    }

    const double scale = 1.0 / averageLength;
    int front = head;
    int back = head + count;
    std::int64_t now = time;
    double level = envelope;
    double runningSum1 = sum1;
    double runningSum2 = sum2;
    double* oldest1 = averages1 + avgIndex;
    double* oldest2 = averages2 + avgIndex;
    int resting = restingFrames;
    double gain = restingGain;

    for (int i = 0; i < n; ++i)
    {
        // Sliding minimum over the last W inputs: a newer, smaller gain makes
        // every larger one before it irrelevant; the front leaves after W frames.
        const double a = required[i];
        while (back > front && values[back - 1] >= a)
            --back;
        values[back] = a;
        times[back] = now;
        ++back;
        if (times[front] <= now - window)
            ++front;
        const double minimum = values[front];
        ++now;

        // Deeper reductions take effect at once; the return toward 1 is slow.
        const double previousLevel = level;
        if (minimum >= level)
            level += (minimum - level) * releaseCoef;
        else
            level = minimum;
        resting = (a == 1.0 && level == previousLevel) ? std::min (resting + 1, restingAfter) : 0;

        // Two running-sum moving averages of W / 2 frames turn a step into a
        // smooth ramp of about W frames.
        runningSum1 += level - oldest1[0];
        oldest1[averageLength] = level;
        const double average1 = runningSum1 * scale;
        runningSum2 += average1 - oldest2[0];
        oldest2[averageLength] = average1;
        const double average2 = scale * runningSum2;
        ++oldest1;
        ++oldest2;

        gain = std::min (1.0, average2);

        // A window shorter than the largest one is padded with gain delay so
        // the audio delay, fixed by the largest window, still lines up. The
        // largest window reads the gain it has just written, so it needs none.
        if (extraDelay > 0)
        {
            outDelay[(size_t) outIndex] = gain;
            int readIndex = outIndex - extraDelay;
            if (readIndex < 0)
                readIndex += maxWindow;
            gain = outDelay[(size_t) readIndex];
            if (++outIndex == maxWindow)
                outIndex = 0;
        }
        gains[i] = gain;
    }

    head = front;
    count = back - front;
    time = now;
    envelope = level;
    sum1 = runningSum1;
    sum2 = runningSum2;
    avgIndex = (int) (oldest1 - averages1);
    restingFrames = resting;
    restingGain = gain;
}

void SafetyLimiter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    meters[0].prepare (sampleRate);
    meters[1].prepare (sampleRate);

    maxWindow = doubledFrames (0.00075, sampleRate);
    window = std::min (doubledFrames (0.001, sampleRate), maxWindow);

    delay.assign ((size_t) (delaySamples() + delaySlack), Stereo{});

    for (GainPath& path : paths)
        path.allocate (maxWindow);

    peaksL.assign (maxBlock, 0.0f);
    peaksR.assign (maxBlock, 0.0f);
    gainsL.assign (maxBlock, 1.0);
    gainsR.assign (maxBlock, 1.0);
    reset();
}

void SafetyLimiter::reset() noexcept
{
    std::fill (delay.begin(), delay.end(), Stereo{});
    delayEnd = delaySamples();
    meters[0].reset();
    meters[1].reset();

    for (GainPath& path : paths)
        path.initialise (window, maxWindow);

    driveSmoothed = -1.0;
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
    const double gainDb = processBlock (&frame, 1, bypass).lastDb;
    left = frame[0];
    right = frame[1];
    return gainDb;
}

LimiterBlockGains SafetyLimiter::processBlock (Stereo* audio, int n, bool bypass) noexcept
{
    if (n <= 0)
        return {};

    // A settled drive of exactly 1 (always so with the engine's configuration)
    // changes neither itself nor the audio.
    if (driveSmoothed != driveTarget || (!bypass && driveSmoothed != 1.0))
    {
        for (int i = 0; i < n; ++i)
        {
            driveSmoothed += (driveTarget - driveSmoothed) * 0.002;
            const double drive = bypass ? 1.0 : driveSmoothed;
            audio[i] = drive * audio[i];
        }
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

    // The gain each channel needs, then the link pulls each toward the lower.
    const bool linked = link > 0.999;
    double* const gainL = gainsL.data();
    double* const gainR = linked ? gainL : gainsR.data();
    if (bypass)
    {
        std::fill_n (gainL, n, 1.0);
        std::fill_n (gainR, n, 1.0);
    }
    else
    {
        const Stereo ceilings = splat (ceiling);
        for (int i = 0; i < n; ++i)
        {
            const Stereo bound = narrowingAllowance * makeStereo (peaksL[(size_t) i], peaksR[(size_t) i]);
            const Stereo needed = bound > ceilings ? ceilings / bound : splat (1.0);
            const double lowestNeeded = std::min (needed[0], needed[1]);
            const Stereo required = needed + (lowestNeeded - needed) * link;
            gainL[i] = required[0];
            if (!linked)
                gainR[i] = required[1];
        }
    }
    paths[0].process (gainL, gainL, n, window, maxWindow, releaseCoef);
    if (!linked)
        paths[1].process (gainR, gainR, n, window, maxWindow, releaseCoef);

    // The audio leaves delaySamples() frames after it entered.
    const int delayFrames = delaySamples();
    if (delayEnd + n > (int) delay.size())
    {
        std::copy_n (delay.begin() + (delayEnd - delayFrames), delayFrames, delay.begin());
        delayEnd = delayFrames;
    }
    Stereo* const entering = delay.data() + delayEnd;
    const Stereo* const leaving = entering - delayFrames;
    std::copy_n (audio, n, entering);
    delayEnd += n;
    for (int i = 0; i < n; ++i)
        audio[i] = makeStereo (gainL[i], gainR[i]) * leaving[i];
    // A frame reports the lower of its two gains.
    const auto frameLowest = [&] (int i) { return linked ? gainL[i] : std::min (gainL[i], gainR[i]); };
    double lowest = 1.0;
    for (int i = 0; i < n; ++i)
        lowest = std::min (lowest, frameLowest (i));

    LimiterBlockGains result;
    result.lastDb = gainToDb (frameLowest (n - 1));
    result.lowestDb = result.lastDb;
    if (lowest < 1.0)
    {
        // Only frames whose gain is within a hair of the lowest can hold the
        // lowest dB value: log10 errs by a few units in the last place, far less
        // than the step between gains further apart, so it keeps their order.
        const double candidateLimit = lowest * (1.0 + 0x1.0p-40);
        double candidate = 2.0;
        for (int i = 0; i < n; ++i)
        {
            const double gain = frameLowest (i);
            if (gain <= candidateLimit && gain != candidate)
            {
                candidate = gain;
                result.lowestDb = std::min (result.lowestDb, gainToDb (gain));
            }
        }
    }
    return result;
}

} // namespace tolvo
