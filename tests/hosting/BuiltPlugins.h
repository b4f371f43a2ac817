#pragma once

// Where the build put the plug-ins under test, as hosts are given them.

#include "tests/hosting/TestHost.h"

namespace tolvo::testhost
{

inline juce::File builtPlugin (PluginFormat format)
{
    if (format == PluginFormat::lv2)
        return juce::File (TOLVO_LV2_BUNDLE);

    // The build names the library inside the bundle; hosts are given the bundle.
    auto file = juce::File (TOLVO_VST3_BINARY);
    while (!file.hasFileExtension ("vst3") && file.getParentDirectory() != file)
        file = file.getParentDirectory();
    return file;
}

} // namespace tolvo::testhost
