#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvo
{

// A desktop tooltip window that shows the half of each bilingual tooltip in
// the interface language of the moment, so a language change applies to the
// next tip without rebuilding any tooltip.
class LangTooltipWindow : public juce::TooltipWindow
{
public:
    static constexpr int delayMs = 600;

    LangTooltipWindow();

    juce::String getTipFor (juce::Component&) override;
};

} // namespace tolvo
