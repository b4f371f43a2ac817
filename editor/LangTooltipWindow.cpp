#include "editor/LangTooltipWindow.h"

#include "editor/HelpTexts.h"
#include "fam/UserSettings.h"

namespace tolvo
{

LangTooltipWindow::LangTooltipWindow() : juce::TooltipWindow (nullptr, delayMs) {}

juce::String LangTooltipWindow::getTipFor (juce::Component& component)
{
    // The framework's rules first: no tip while a button is held, over a
    // component blocked by a modal one, or over one that has none.
    return tooltipHalf (juce::TooltipWindow::getTipFor (component), fam::UserSettings::isEnglish());
}

} // namespace tolvo
