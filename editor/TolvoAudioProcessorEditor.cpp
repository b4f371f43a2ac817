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
    if (standaloneWindow != nullptr)
        standaloneWindow->removeComponentListener (this);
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

juce::Point<int> TolvoAudioProcessorEditor::largestSizeWithin (juce::Rectangle<int> area,
                                                               juce::BorderSize<int> around)
{
    const int width = area.getWidth() - around.getLeftAndRight();
    const int height = area.getHeight() - around.getTopAndBottom();
    // A whole number of 3 x 2 steps, so the height is exact.
    const int steps = juce::jmin (width / 3, height / 2);
    const int largest = juce::jlimit (minimumWidth, maximumWidth, steps * 3);
    return { largest, largest * 2 / 3 };
}

juce::BorderSize<int> TolvoAudioProcessorEditor::standaloneDecoration() const
{
    if (tolvoProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return {};
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    auto* holder = window != nullptr ? window->getContentComponent() : nullptr;
    if (holder == nullptr || !holder->isParentOf (this))
        return {};

    // The window's own title bar and border, what the content around the
    // editor adds (the message bar over it), and a window manager's frame.
    auto decoration = window->getContentComponentBorder();
    const auto inHolder = holder->getLocalArea (this, getLocalBounds());
    decoration = decoration.addedTo (juce::BorderSize<int> (inHolder.getY(), inHolder.getX(),
                                                            holder->getHeight() - inHolder.getBottom(),
                                                            holder->getWidth() - inHolder.getRight()));
    if (auto* peer = window->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            decoration = decoration.addedTo (*frame);
    return decoration;
}

void TolvoAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    if (tolvoProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    auto* window = getTopLevelComponent();
    if (window == this)
        return;
    if (window != standaloneWindow.getComponent())
    {
        if (standaloneWindow != nullptr)
            standaloneWindow->removeComponentListener (this);
        standaloneWindow = window;
        window->addComponentListener (this);
    }

    fitLimitsToDisplay (*window);
}

void TolvoAudioProcessorEditor::fitLimitsToDisplay (juce::Component& window)
{
    // The standalone window holds the editor with a title bar and a message
    // bar; at the editor's own largest size it would run off a display of
    // the same height.
    const auto* display =
        juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    if (display == nullptr)
        return;
    const auto largest = largestSizeWithin (display->userArea, standaloneDecoration());
    auto* limits = getConstrainer();
    if (limits != nullptr && limits->getMaximumWidth() == largest.x &&
        limits->getMaximumHeight() == largest.y)
        return;
    // Shrinks the editor, and the window with it, when it is now too large.
    setResizeLimits (minimumWidth, minimumHeight, largest.x, largest.y);
}

void TolvoAudioProcessorEditor::componentMovedOrResized (juce::Component& window, bool, bool resized)
{
    // The window manager's frame is known only once it has framed the window,
    // which moves it, and a move may bring the window to another display:
    // the largest size is fitted again on every move. Only growing pulls the
    // window back onto its display; where the user moves it is theirs.
    fitLimitsToDisplay (window);
    if (resized)
        keepWindowOnDisplay (window);
}

void TolvoAudioProcessorEditor::keepWindowOnDisplay (juce::Component& window)
{
    if (!window.isOnDesktop())
        return;
    auto frame = window.getScreenBounds();
    if (auto* peer = window.getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            frame = border->addedTo (frame);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (frame);
    if (display == nullptr || display->userArea.contains (frame))
        return;
    // Grown past an edge: back onto the display, top and left first.
    const auto area = display->userArea;
    const int x = juce::jmax (area.getX(), juce::jmin (frame.getX(), area.getRight() - frame.getWidth()));
    const int y = juce::jmax (area.getY(), juce::jmin (frame.getY(), area.getBottom() - frame.getHeight()));
    window.setTopLeftPosition (window.getX() + x - frame.getX(), window.getY() + y - frame.getY());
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
