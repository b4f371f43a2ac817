/*
 * Checks the array logarithm and exponential in two stages. First the SSE2 results are measured
 * against the long double standard functions, with a limit of one unit in the last place. Then the
 * wider paths, where the machine has them, must give values equal to those of SSE2, so the
 * measured accuracy carries over to them. Both stages share two argument lists built from fixed
 * seeds, which lets a failure be repeated.
 */
#include "dsp/VectorMath.h"
#include "tests/support/SimdPathScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace tolvo;

namespace
{
// Distance in units in the last place of the double nearest to `exact`.
double ulpsFrom (double value, long double exact)
{
    // The unit is the gap from the nearest double to the next one up: near 1.0 it is 2^-52, so a
    // result of 1 + 2^-52 for an exact 1 scores 1.0. For an exact 0 the unit is the smallest
    // subnormal, which leaves practically no room for a result other than 0.
    const double nearest = static_cast<double> (exact);
    const double ulp = std::nextafter (std::fabs (nearest), INFINITY) - std::fabs (nearest);
    // The difference is taken in long double; where that type is wider than double, errors of a
    // fraction of a unit still show.
    return static_cast<double> (std::fabs (static_cast<long double> (value) - exact) / ulp);
}

// The arguments the engine hands over: envelope ratios from 1 up to 10^10,
// log-uniform, with the points where the reductions switch; smoothed gains in
// nepers up to 48 dB either way, with multiples of ln 2 and their midpoints.
std::vector<double> logArguments()
{
    std::vector<double> x{ 1.0,
                           std::nextafter (1.0, 2.0),
                           1.5,
                           std::sqrt (2.0),
                           std::nextafter (std::sqrt (2.0), 0.0),
                           std::nextafter (std::sqrt (2.0), 2.0),
                           2.0,
                           4.0,
                           1024.0,
                           1e10 };
    std::mt19937_64 random (7);
    // The exponent is drawn evenly, not the value, so each decade gets about the same share: an
    // exponent of 3 gives 1000.
    std::uniform_real_distribution<double> exponent (0.0, 10.0);
    for (int i = 0; i < 20000; ++i)
        x.push_back (std::pow (10.0, exponent (random)));
    return x;
}

std::vector<double> expArguments()
{
    // 1e-300 and -1e-17 are so small that their exponentials round to exactly 1.
    std::vector<double> x{ 0.0, -0.0, 1e-300, -1e-17, 0.5 * std::log (2.0), -0.5 * std::log (2.0) };
    // Adds 34 values. The last midpoint, 8.5 ln 2 or about 5.89, lies a little beyond the random
    // range, which ends near 5.53.
    for (int k = -8; k <= 8; ++k)
    {
        x.push_back (k * std::log (2.0));
        x.push_back ((k + 0.5) * std::log (2.0));
    }
    std::mt19937_64 random (11);
    std::uniform_real_distribution<double> nepers (-48.0 * 0.1151292546497023, 48.0 * 0.1151292546497023);
    for (int i = 0; i < 20000; ++i)
        x.push_back (nepers (random));
    return x;
}
} // namespace

TEST (VectorMath, LogarithmsAndExponentialsAreWithinOneUnitInTheLastPlace)
{
    struct Case
    {
        const char* name;
        std::vector<double> arguments;
        // Both functions share this signature, so one loop can run either of them.
        void (*function) (const double*, double*, int, simd::Path) noexcept;
        long double (*exact) (long double);
    };
    const Case cases[] = {
        { "ln", logArguments(), vmath::naturalLogs, [] (long double x) { return std::log (x); } },
        { "exp", expArguments(), vmath::exponentials, [] (long double x) { return std::exp (x); } },
    };
    for (const auto& c : cases)
    {
        std::vector<double> y (c.arguments.size());
        c.function (c.arguments.data(), y.data(), static_cast<int> (y.size()), simd::Path::sse2);
        double worst = 0.0;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < y.size(); ++i)
        {
            const double error = ulpsFrom (y[i], c.exact (c.arguments[i]));
            if (error > worst)
            {
                worst = error;
                worstAt = i;
            }
        }
        EXPECT_LE (worst, 1.0) << c.name << " " << c.arguments[worstAt] << " reads " << y[worstAt];
    }

    // The neutral points are exact: ln 1 = 0 and e^0 = e^-0 = 1.
    double one = 1.0;
    // Input and output are the same array here. Equality is stricter than the loop above, which
    // would accept an e^0 one unit away from 1.
    vmath::naturalLogs (&one, &one, 1, simd::Path::sse2);
    EXPECT_EQ (one, 0.0);
    double zeros[] = { 0.0, -0.0 };
    vmath::exponentials (zeros, zeros, 2, simd::Path::sse2);
    EXPECT_EQ (zeros[0], 1.0);
    EXPECT_EQ (zeros[1], 1.0);
}

TEST (VectorMath, EveryPathAndEveryLengthComputesTheSameBits)
{
    // Arrays of any length go through whole vectors and a last, partly filled
    // one; in place or not, on any path, every value must come out alike.
    const auto logs = logArguments();
    const auto exps = expArguments();
    for (const auto path : { simd::Path::avx2, simd::Path::avx512 })
    {
        if (!simd::isAvailable (path))
            continue;
        // With 4 doubles to an AVX2 vector and 8 to an AVX-512 one, 11 values make two full
        // vectors or one, with 3 left over each time; 0 covers the empty call.
        for (int n = 0; n <= 11; ++n)
        {
            for (const bool isLog : { true, false })
            {
                const auto& in = isLog ? logs : exps;
                // Starting at index 100 passes the hand-picked values at the front, 10 in one list
                // and 40 in the other. Both copies are taken before either path overwrites its
                // own.
                std::vector<double> expected (in.begin() + 100, in.begin() + 100 + n), measured = expected;
                const auto run = isLog ? vmath::naturalLogs : vmath::exponentials;
                run (expected.data(), expected.data(), n, simd::Path::sse2);
                run (measured.data(), measured.data(), n, path);
                EXPECT_EQ (measured, expected)
                    << simd::pathName (path) << (isLog ? ", ln" : ", exp") << ", " << n << " values";
            }
        }
        std::vector<double> expected (logs.size()), measured (logs.size());
        vmath::naturalLogs (logs.data(), expected.data(), static_cast<int> (logs.size()), simd::Path::sse2);
        vmath::naturalLogs (logs.data(), measured.data(), static_cast<int> (logs.size()), path);
        EXPECT_EQ (measured, expected) << simd::pathName (path) << ", ln";
        expected.resize (exps.size());
        measured.resize (exps.size());
        vmath::exponentials (exps.data(), expected.data(), static_cast<int> (exps.size()), simd::Path::sse2);
        vmath::exponentials (exps.data(), measured.data(), static_cast<int> (exps.size()), path);
        EXPECT_EQ (measured, expected) << simd::pathName (path) << ", exp";
    }
}
