#pragma once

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

} // namespace tolvo
