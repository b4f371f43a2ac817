#pragma once

// The bitmap REAPER hands the embedded view for painting, as tests, the fuzz
// target and the benchmark play the host: rows of rowSpan pixels, each pixel
// starting as a marker so that what was written shows, and a size it reports
// that the test may set to anything, with or without the memory behind it.

#include "fam/ReaperEmbedInterface.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolvo::testsupport
{

class HostBitmap : public reaper::REAPER_FXEMBED_IBitmap
{
public:
    static constexpr unsigned int untouched = 0x12345678u;

    // Memory is given only to sizes a host could really hold (up to 1024 x
    // 1024 pixels of rows); larger or negative ones report their size and
    // have none.
    HostBitmap (int w, int h, int span, bool bottomUp = false, int advisoryScaling = 0,
                bool withMemory = true)
        : width (w), height (h), rowSpan (span), flipped (bottomUp), advisory (advisoryScaling)
    {
        if (withMemory && span > 0 && h > 0 && static_cast<long long> (span) * h <= 1024 * 1024)
            pixels.assign (static_cast<std::size_t> (span) * static_cast<std::size_t> (h), untouched);
    }

    unsigned int* getBits() override { return pixels.empty() ? nullptr : pixels.data(); }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    int getRowSpan() override { return rowSpan; }
    bool isFlipped() override { return flipped; }
    bool resize (int, int) override { return false; }
    void* getDC() override { return nullptr; }
    std::intptr_t Extended (int id, void*) override
    {
        return id == reaper::REAPER_FXEMBED_EXT_GET_ADVISORY_SCALING ? advisory : 0;
    }

    unsigned int at (int x, int y) const
    {
        return pixels[static_cast<std::size_t> (y) * static_cast<std::size_t> (rowSpan) +
                      static_cast<std::size_t> (x)];
    }

    void reset() { std::fill (pixels.begin(), pixels.end(), untouched); }

    // Pixels past the width of every row, and every pixel when the bitmap was
    // not drawn, are still the marker.
    bool untouchedOutside (bool drawn) const
    {
        if (pixels.empty())
            return true;
        for (int y = 0; y < height; ++y)
            for (int x = drawn ? std::max (0, width) : 0; x < rowSpan; ++x)
                if (at (x, y) != untouched)
                    return false;
        return true;
    }

    int width, height, rowSpan;
    bool flipped;
    int advisory;
    std::vector<unsigned int> pixels;
};

} // namespace tolvo::testsupport
