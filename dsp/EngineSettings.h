#pragma once

namespace tolvo
{

// Shape choices, as the `shape` parameter indexes them.
enum ShapeIndex : int
{
    shapeSharp = 0,
    shapeNatural = 1,
    shapeRound = 2
};

// The per-block parameter snapshot handed to the engine: percentages as
// fractions, times in ms, frequencies in Hz, levels in dB. The defaults equal
// the parameter defaults.
struct EngineSettings
{
    double attackAmount = 0.0;
    double sustainAmount = 0.0;
    double outputDb = 0.0;
    double sensitivity = 0.5;
    double attackTimeMs = 10.0;
    double sustainTimeMs = 250.0;
    double mixAmount = 1.0;
    int shapeIndex = shapeNatural;
    double protectAmount = 0.0;
    bool deltaOn = false;
    double detectorHpHz = 20.0;
    double detectorLpHz = 20000.0;
    double rangeLowHz = 20.0;
    double rangeHighHz = 20000.0;
    bool levelMatchOn = true;
    bool guardOn = true;
    bool bypassOn = false;

    bool operator== (const EngineSettings&) const = default;
};

} // namespace tolvo
