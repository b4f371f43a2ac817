#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvo::signals
{

struct StereoSignal
{
    double sampleRate = 48000.0;
    std::vector<double> left;
    std::vector<double> right;

    std::size_t frames() const noexcept { return left.size(); }
};

// A deterministic synthetic drum loop at 120 BPM: kick on the beats, snare on
// two and four, closed hats on the eighths with an open hat at the end of the
// bar, the kit panned slightly across the stereo field. The same arguments give
// the same samples on every machine, so it can anchor stored reference figures.
StereoSignal makeDrumLoop (double sampleRate, double seconds);

// Small deterministic generator for test noise (xorshift64*), uniform in [-1, 1).
class Noise
{
public:
    explicit Noise (std::uint64_t seed = 0x9e3779b97f4a7c15ull) noexcept : state (seed | 1u) {}
    double next() noexcept;

private:
    std::uint64_t state;
};

} // namespace tolvo::signals
