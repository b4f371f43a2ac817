#include "dsp/Simd.h"

#include <atomic>

namespace tolvo::simd
{
namespace
{
std::atomic<Path> chosenPath{ bestAvailablePath() };
}

bool isAvailable (Path path) noexcept
{
    switch (path)
    {
        case Path::sse2:
            return true;
        case Path::avx2:
            // libgcc's CPU model also checks that the OS saves the AVX state.
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case Path::avx512:
            // Only the foundation subset is used, next to AVX2 and FMA code
            // that is inlined into the 512-bit kernels.
            return isAvailable (Path::avx2) && __builtin_cpu_supports ("avx512f");
    }
    return false;
}

Path bestAvailablePath() noexcept
{
    if (isAvailable (Path::avx512))
        return Path::avx512;
    return isAvailable (Path::avx2) ? Path::avx2 : Path::sse2;
}

Path activePath() noexcept
{
    return chosenPath.load (std::memory_order_relaxed);
}

void setActivePath (Path path) noexcept
{
    chosenPath.store (isAvailable (path) ? path : Path::sse2, std::memory_order_relaxed);
}

const char* pathName (Path path) noexcept
{
    switch (path)
    {
        case Path::sse2:
            return "sse2";
        case Path::avx2:
            return "avx2";
        case Path::avx512:
            return "avx512";
    }
    return "sse2";
}

} // namespace tolvo::simd
