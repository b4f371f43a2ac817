#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tolvo::fuzz
{

// The whole content of a file, empty when it is missing, for comparing what a
// target wrote byte for byte.
inline std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.isEmpty() ? std::string()
                           : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

} // namespace tolvo::fuzz
