#pragma once

namespace tolvo::simd
{

// Instruction paths for the hot single-precision kernels. Shipped binaries are
// built for baseline x86-64 (SSE2) and pick AVX2/FMA or AVX-512 at run time
// when the processor and the operating system support it. Ordered from the
// baseline up: each path needs everything the one before it needs.
enum class Path
{
    sse2,
    avx2,
    avx512
};

bool isAvailable (Path path) noexcept;
Path bestAvailablePath() noexcept;

// The path that objects pick up when they are prepared. Starts at the best
// available one; tests and benchmarks may narrow it to compare paths.
Path activePath() noexcept;
void setActivePath (Path path) noexcept;

const char* pathName (Path path) noexcept;

} // namespace tolvo::simd
