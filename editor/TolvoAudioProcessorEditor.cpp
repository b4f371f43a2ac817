#include "editor/TolvoAudioProcessorEditor.h"

#include "processor/TolvoAudioProcessor.h"

namespace tolvo
{
namespace
{
constexpr int largestStoredDimension = 20000;
}

TolvoAudioProcessorEditor::TolvoAudioProcessorEditor (TolvoAudioProcessor& p)
    : juce::AudioProcessorEditor (p), tolvoProcessor (p), content (p)
{
    // The framework's resize corner is the editor's own child: it draws in
    // the theme too.
    setLookAndFeel (&content.getTolvoLookAndFeel());
    addAndMakeVisible (content);

    const int storedWidth = tolvoProcessor.uiW.load();
    const int storedHeight = tolvoProcessor.uiH.load();

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio (aspectRatio);

    setSize (TolvoContent::logicalWidth, TolvoContent::logicalHeight);
    const auto size = openingSize (storedWidth, storedHeight);
    setSize (size.x, size.y);
}

TolvoAudioProcessorEditor::~TolvoAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

juce::Point<int> TolvoAudioProcessorEditor::openingSize (int storedWidth, int storedHeight)
{
    // The stored height only says that a size was stored; the width decides.
    if (storedWidth > 0 && storedHeight > 0)
    {
        const int height = juce::roundToInt (storedWidth / aspectRatio);
        if (storedWidth >= minimumWidth && storedWidth <= maximumWidth && height >= minimumHeight &&
            height <= maximumHeight)
            return { storedWidth, height };
    }
    return { TolvoContent::logicalWidth, TolvoContent::logicalHeight };
}

void TolvoAudioProcessorEditor::resized()
{
    // The width alone sets the scale; the fixed aspect ratio keeps the height
    // in step.
    const float scale = static_cast<float> (getWidth()) * 0.0011111111f;
    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, TolvoContent::logicalWidth, TolvoContent::logicalHeight);

    const int width = getWidth();
    const int height = getHeight();
    if (width >= 1 && width <= largestStoredDimension && height >= 1 && height <= largestStoredDimension)
    {
        tolvoProcessor.uiW.store (width);
        tolvoProcessor.uiH.store (height);
    }
}

// The processor's editor is defined here, so that the processor's own code
// never depends on the editor's.
juce::AudioProcessorEditor* TolvoAudioProcessor::createEditor()
{
    return new TolvoAudioProcessorEditor (*this);
}

} // namespace tolvo
