#include "processor/TolvoAudioProcessor.h"

// The framework's wrappers create the processor through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tolvo::TolvoAudioProcessor();
}
