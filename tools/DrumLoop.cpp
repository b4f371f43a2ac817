/*
 * Builds a drum pattern from decaying sine waves and filtered noise and mixes it into two channels
 * of doubles. makeDrumLoop repeats the hit table once per bar and adds each hit's samples to the
 * output, so hits that overlap sum. A single Noise runs through the whole call, so the order of
 * the table and the number of samples each noisy hit draws decide what the later hits receive.
 */
#include "tools/DrumLoop.h"

#include <cmath>
#include <numbers>

namespace tolvo::signals
{

// The three shifts map zero to zero for good, which is why the constructor forces the lowest seed
// bit on.
double Noise::next() noexcept
{
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const std::uint64_t mixed = state * 0x2545f4914f6cdd1dull;
    // A double holds 53 bits exactly and 9007199254740992 is 2^53. The kept top bits therefore map
    // 0 to -1.0 and the largest value to just below 1.0.
    return static_cast<double> (mixed >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

struct Voice
{
    double start;    // seconds into the bar
    int kind;        // 0 kick, 1 snare, 2 closed hat, 3 open hat
    double velocity; // 0 .. 1
};

constexpr double barSeconds = 2.0; // 4 beats at 120 BPM

constexpr Voice bar[] = {
    { 0.00, 0, 1.0 },  { 0.00, 2, 0.7 },  { 0.25, 2, 0.45 }, { 0.50, 1, 0.9 },   { 0.50, 2, 0.6 },
    { 0.75, 2, 0.45 }, { 0.875, 0, 0.6 }, { 1.00, 0, 0.95 }, { 1.00, 2, 0.7 },   { 1.25, 2, 0.45 },
    { 1.50, 1, 0.95 }, { 1.50, 2, 0.6 },  { 1.75, 3, 0.55 }, { 1.875, 1, 0.35 },
};

// One-pole high-pass state per hat voice keeps the hats bright.
struct HatFilter
{
    double previousIn = 0.0;
    double previousOut = 0.0;

    // For a steady input x - previousIn is zero and the output shrinks by coef at each step, so
    // only changes get through.
    double tick (double x, double coef) noexcept
    {
        const double y = coef * (previousOut + x - previousIn);
        previousIn = x;
        previousOut = y;
        return y;
    }
};

double kick (double t) noexcept
{
    // Pitch falls from about 160 Hz to 48 Hz; the phase is the integral of the
    // exponential sweep.
    const double sweepTime = 0.035;
    // At t = 0 the slope gives 160 Hz. Later the bracket settles at 1, which leaves 48 Hz plus a
    // fixed offset of 112 * 0.035 = 3.92 cycles.
    const double phase = twoPi * (48.0 * t + (160.0 - 48.0) * sweepTime * (1.0 - std::exp (-t / sweepTime)));
    const double body = std::sin (phase) * std::exp (-t / 0.28);
    const double click = std::exp (-t / 0.002) * 0.5;
    return 0.9 * body + click;
}

double snare (double t, double noise) noexcept
{
    const double tone = std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.06);
    const double rattle = noise * std::exp (-t / 0.11);
    return 0.45 * tone + 0.55 * rattle;
}
} // namespace

StereoSignal makeDrumLoop (double sampleRate, double seconds)
{
    StereoSignal signal;
    signal.sampleRate = sampleRate;
    const auto frames = static_cast<std::size_t> (std::llround (seconds * sampleRate));
    signal.left.assign (frames, 0.0);
    signal.right.assign (frames, 0.0);

    Noise noise (0x5eed1234abcdull);
    // At 48000 Hz this is exp(-0.916), about 0.4.
    const double hatCoef = std::exp (-twoPi * 7000.0 / sampleRate);
    // Rounding up covers a partial bar: 3 seconds give 2 bars, and the frame check in the sample
    // loop cuts the second one short.
    const auto bars = static_cast<int> (std::ceil (seconds / barSeconds));

    for (int barIndex = 0; barIndex < bars; ++barIndex)
    {
        for (const auto& voice : bar)
        {
            const double startSeconds = barIndex * barSeconds + voice.start;
            const auto first = static_cast<std::size_t> (std::llround (startSeconds * sampleRate));
            const double length = voice.kind == 0   ? 0.9
                                  : voice.kind == 1 ? 0.45
                                  : voice.kind == 2 ? 0.06
                                                    : 0.35;
            const auto count = static_cast<std::size_t> (length * sampleRate);
            const double pan = voice.kind == 0 ? 0.0 : voice.kind == 1 ? -0.15 : 0.35;
            // The squares of both gains add up to velocity squared, so panning keeps the power.
            // The snare at -0.15 gets factors of about 0.758 left and 0.652 right.
            const double gainL = voice.velocity * std::sqrt (0.5 * (1.0 - pan));
            const double gainR = voice.velocity * std::sqrt (0.5 * (1.0 + pan));
            HatFilter hat;

            for (std::size_t i = 0; i < count && first + i < frames; ++i)
            {
                const double t = static_cast<double> (i) / sampleRate;
                double value = 0.0;
                switch (voice.kind)
                {
                    case 0:
                        value = kick (t);
                        break;
                    case 1:
                        value = snare (t, noise.next());
                        break;
                    default:
                    {
                        const double decay = voice.kind == 2 ? 0.012 : 0.09;
                        value = 0.6 * hat.tick (noise.next(), hatCoef) * std::exp (-t / decay);
                        break;
                    }
                }
                signal.left[first + i] += gainL * value;
                signal.right[first + i] += gainR * value;
            }
        }
    }
    return signal;
}

} // namespace tolvo::signals
