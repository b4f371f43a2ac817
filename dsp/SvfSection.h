#pragma once

#include "dsp/StereoPair.h"

#include <cmath>
#include <numbers>

namespace tolvo
{

// Second-order state-variable filter section (trapezoidal integration,
// Butterworth damping). One section gives low-pass, band-pass and high-pass
// outputs of the same tick; with k = sqrt 2 the sum of the fourth-order
// low-pass and high-pass made of two sections each is the second-order allpass,
// which is what lets the crossovers recombine without colouring.
//
// `State` is double for one channel, or Stereo to run left and right side by
// side with shared coefficients.
template <typename State>
struct SvfSectionOf
{
    static constexpr double butterworthDamping = 1.414213562373095;

    struct Outputs
    {
        State lp;
        State bp;
        State hp;
    };

    double g = 0.0;
    double k = butterworthDamping;
    double a = 1.0;
    State s1{};
    State s2{};

    // Limits the corner to [5 Hz, 0.49 fs] so the section stays stable for any
    // parameter value; the states are kept so a moving corner does not click.
    void design (double frequencyHz, double sampleRate) noexcept
    {
        const double nyquistLimit = 0.49 * sampleRate;
        const double f = nyquistLimit >= frequencyHz ? std::fmax (frequencyHz, 5.0) : nyquistLimit;
        g = std::tan (f * std::numbers::pi / sampleRate);
        k = butterworthDamping;
        a = 1.0 / ((g + k) * g + 1.0);
    }

    void reset() noexcept
    {
        s1 = State{};
        s2 = State{};
    }

    Outputs tick (State x) noexcept
    {
        const State bp = (s1 + g * (x - s2)) * a;
        const State lp = s2 + g * bp;
        s1 = 2.0 * bp - s1;
        s2 = 2.0 * lp - s2;
        return { lp, bp, x - k * bp - lp };
    }
};

using SvfSection = SvfSectionOf<double>;

// Two stereo sections side by side, each with its own coefficients, ticked as
// one (see StereoPair.h). Holds copies: a block runs on them in registers and
// stores the states back at its end.
template <typename Pack>
struct SvfSectionPair
{
    using Section = SvfSectionOf<Stereo>;

    Pack g, k, a, s1, s2;

    [[gnu::always_inline]] SvfSectionPair (const Section& first, const Section& second) noexcept
        : g (pack::splat<Pack> (first.g, second.g))
        , k (pack::splat<Pack> (first.k, second.k))
        , a (pack::splat<Pack> (first.a, second.a))
        , s1 (pack::join<Pack> (first.s1, second.s1))
        , s2 (pack::join<Pack> (first.s2, second.s2))
    {
    }

    [[gnu::always_inline]] void storeStates (Section& first, Section& second) const noexcept
    {
        first.s1 = pack::first (s1);
        first.s2 = pack::first (s2);
        second.s1 = pack::second (s1);
        second.s2 = pack::second (s2);
    }

    // The same arithmetic as SvfSectionOf::tick, lane by lane.
    [[gnu::always_inline]] void tick (const Pack& x, Pack& lp, Pack& bp, Pack& hp) noexcept
    {
        bp = (s1 + g * (x - s2)) * a;
        lp = s2 + g * bp;
        s1 = 2.0 * bp - s1;
        s2 = 2.0 * lp - s2;
        hp = x - k * bp - lp;
    }
};

} // namespace tolvo
