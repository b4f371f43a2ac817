#include "editor/ThemeEditor.h"

#include "editor/HelpTexts.h"
#include "editor/Palette.h"
#include "fam/FileBrowser.h"
#include "fam/Fonts.h"
#include "fam/ThemeFiles.h"
#include "fam/UserSettings.h"

namespace tolvo
{
namespace
{
const BilingualText titleText{ "TEMA PROPIO", "CUSTOM THEME" };
const BilingualText nameText{ "NOMBRE", "NAME" };
const BilingualText savedInText{ "Se guarda en Documentos/Corvalenduro/Temas",
                                 "Saved in Documents/Corvalenduro/Temas" };
const BilingualText defaultName{ "Mi tema", "My theme" };
const BilingualText saveText{ "GUARDAR", "SAVE" };
const BilingualText cancelText{ "CANCELAR", "CANCEL" };
const BilingualText folderText{ "CARPETA", "FOLDER" };
const BilingualText failureTitle{ "Tema", "Theme" };
const BilingualText failureMessage{ "No se pudo guardar el tema.", "The theme could not be saved." };

constexpr int swatchesPerColumn = 4;

juce::Rectangle<int> swatchArea (int index)
{
    return { 20 + 210 * (index / swatchesPerColumn), 50 + 36 * (index % swatchesPerColumn), 44, 26 };
}

juce::String roleLabel (int index)
{
    const auto& role = fam::themeRoles[static_cast<size_t> (index)];
    return inLanguage ({ role.spanishLabel, role.englishLabel });
}

// Owns the picker for the call-out, which only shows it; a base, so that the
// picker outlives the call-out that holds it.
struct PickerHolder
{
    std::unique_ptr<LivePicker> picker;
};

// The picker's call-out, a modal pop-up on the desktop that a click outside it
// or Escape closes.
//
// The framework closes a pop-up also whenever a window with a native title bar
// that the pop-up blocks reports a move, as a title-bar drag would. The theme
// window reports such moves without moving: the framework drops a window's
// back buffer after three seconds without painting and, at its next paint,
// sends the window's bounds to the server again, and a window manager answers
// with a move report. So the picker used to close at the first click or drag a
// user made in it after looking at it for a moment. Here only a press outside
// the picker closes it.
class PickerCallOut final : private PickerHolder, public juce::CallOutBox
{
public:
    PickerCallOut (std::unique_ptr<LivePicker> content, juce::Rectangle<int> target)
        : PickerHolder{ std::move (content) }, juce::CallOutBox (*picker, target, nullptr)
    {
        // As the framework's own launch does: another application taking
        // the focus closes it.
        foregroundWatch.startTimer (200);
    }

    void inputAttemptWhenModal() override
    {
        // The framework's events may run ahead of the server's state or
        // behind it (a window manager holds the pointer while it moves a
        // window), so a press counts if either has it.
        const bool pressed = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ||
                             juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
        const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        if (pressed && !getScreenBounds().toFloat().contains (pointer))
            juce::CallOutBox::inputAttemptWhenModal();
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (!key.isKeyCode (juce::KeyPress::escapeKey))
            return false;
        dismiss();
        return true;
    }

private:
    struct ForegroundWatch final : juce::Timer
    {
        explicit ForegroundWatch (PickerCallOut& owner) : callOut (owner) {}

        void timerCallback() override
        {
            if (!juce::Process::isForegroundProcess())
                callOut.dismiss();
        }

        PickerCallOut& callOut;
    };

    ForegroundWatch foregroundWatch{ *this };
};
} // namespace

LivePicker::LivePicker (juce::Colour initial)
    : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour |
                                juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
                            4)
{
    setCurrentColour (initial, juce::dontSendNotification);
    setSize (width, height);
    addChangeListener (this);
}

LivePicker::~LivePicker()
{
    removeChangeListener (this);
}

void LivePicker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onColour)
        onColour (getCurrentColour());
}

ThemeEditor::Swatch::Swatch()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);
}

void ThemeEditor::Swatch::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (themeColour (Role::texto).withAlpha (isMouseOver() ? 0.9f : 0.35f));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);
}

void ThemeEditor::Swatch::mouseUp (const juce::MouseEvent& event)
{
    if (getLocalBounds().contains (event.getPosition()) && onClick)
        onClick();
}

ThemeEditor::ThemeEditor() : theme (fam::currentTheme())
{
    for (int i = 0; i < fam::themeRoleCount; ++i)
    {
        auto& s = swatch (i);
        s.colour = theme.colour (static_cast<fam::ThemeRole> (i));
        s.onClick = [this, i] { showPicker (i); };
        addAndMakeVisible (s);
    }

    name.setFont (fam::makeFont (13.0f));
    name.setInputRestrictions (maxNameLength);
    name.setText (theme.name.isNotEmpty() ? theme.name : inLanguage (defaultName), false);
    addAndMakeVisible (name);

    // Clicking does not toggle SAVE, so the look-and-feel gives it the plain
    // plate with its text in the on colour.
    saveButtonComponent.setToggleState (true, juce::dontSendNotification);
    saveButtonComponent.onClick = [this] { save(); };
    cancelButtonComponent.onClick = [this] { cancel(); };
    folder.onClick = [this] { openFolder(); };
    for (auto* button : { &folder, &cancelButtonComponent, &saveButtonComponent })
        addAndMakeVisible (button);

    setSize (panelWidth, panelHeight);
    refreshTexts();
}

ThemeEditor::~ThemeEditor() = default;

void ThemeEditor::refreshTexts()
{
    saveButtonComponent.setButtonText (inLanguage (saveText));
    cancelButtonComponent.setButtonText (inLanguage (cancelText));
    folder.setButtonText (inLanguage (folderText));
    const auto acento = themeColour (Role::acento);
    saveButtonComponent.setColour (juce::TextButton::buttonOnColourId, acento);
    saveButtonComponent.setColour (juce::TextButton::textColourOnId, acento);
    name.setColour (juce::TextEditor::textColourId, themeColour (Role::texto));
    name.applyColourToAllText (themeColour (Role::texto));
    repaint();
}

juce::Rectangle<int> ThemeEditor::panelBounds() const
{
    const int width = getWidth();
    const int height = getHeight();
    const int x = juce::jlimit (0, juce::jmax (0, width - panelWidth),
                                dragOffset.x + juce::jmax (0, width - 20) - (panelWidth - 10));
    const int y = juce::jlimit (0, juce::jmax (0, height - panelHeight),
                                dragOffset.y + juce::jmax (0, height - 20) - (panelHeight - 10));
    return { x, y, juce::jmin (panelWidth, width), juce::jmin (panelHeight, height) };
}

void ThemeEditor::resized()
{
    const auto panel = panelBounds();
    const auto origin = panel.getPosition();
    for (int i = 0; i < fam::themeRoleCount; ++i)
        swatch (i).setBounds (swatchArea (i) + origin);
    name.setBounds (juce::Rectangle<int> (100, 206, 320, 24) + origin);

    const int buttonsY = getHeight() < panelHeight ? getHeight() - 44 : 256;
    const int width = panel.getWidth();
    folder.setBounds (juce::Rectangle<int> (width - 284, buttonsY, 84, 26) + origin);
    cancelButtonComponent.setBounds (juce::Rectangle<int> (width - 194, buttonsY, 84, 26) + origin);
    saveButtonComponent.setBounds (juce::Rectangle<int> (width - 104, buttonsY, 84, 26) + origin);
}

void ThemeEditor::paint (juce::Graphics& g)
{
    const auto panel = panelBounds();
    g.setOrigin (panel.getPosition());
    const auto width = static_cast<float> (panel.getWidth());

    g.setColour (themeColour (Role::panel));
    g.fillRoundedRectangle (0.0f, 0.0f, width, static_cast<float> (panel.getHeight()), 6.0f);
    g.setColour (themeColour (Role::acento));
    g.fillRect (6.0f, 0.0f, juce::jmax (0.0f, width - 12.0f), 3.0f);

    g.setColour (themeColour (Role::texto));
    g.setFont (fam::makeFont (15.0f));
    g.drawText (inLanguage (titleText), juce::Rectangle<int> (20, 14, 300, 20),
                juce::Justification::centredLeft, true);

    g.setColour (themeColour (Role::rotulos));
    g.setFont (fam::makeFont (11.0f));
    for (int i = 0; i < fam::themeRoleCount; ++i)
    {
        const auto area = swatchArea (i);
        g.drawText (roleLabel (i),
                    juce::Rectangle<int> (area.getRight() + 10, area.getY(), 140, area.getHeight()),
                    juce::Justification::centredLeft, true);
    }
    g.drawText (inLanguage (nameText), juce::Rectangle<int> (20, 206, 80, 24),
                juce::Justification::centredLeft, true);

    g.setFont (fam::makeFont (10.0f));
    g.drawText (inLanguage (savedInText), juce::Rectangle<int> (100, 232, 320, 16),
                juce::Justification::centredLeft, true);
}

bool ThemeEditor::hitTest (int x, int y)
{
    return panelBounds().contains (x, y);
}

void ThemeEditor::mouseDown (const juce::MouseEvent&)
{
    dragOffsetAtMouseDown = dragOffset;
}

void ThemeEditor::mouseDrag (const juce::MouseEvent& event)
{
    dragOffset = dragOffsetAtMouseDown + event.getOffsetFromDragStart();
    resized();
    repaint();
}

void ThemeEditor::showPicker (int index)
{
    if (index < 0 || index >= fam::themeRoleCount)
        return;
    auto& target = swatch (index);
    auto picker = std::make_unique<LivePicker> (target.colour);
    picker->onColour = [editor = juce::WeakReference<ThemeEditor> (this), index] (juce::Colour colour)
    {
        if (auto* live = editor.get())
            live->pickColour (index, colour);
    };
    auto* callOut = new PickerCallOut (std::move (picker), target.getScreenBounds());
    callOut->setVisible (true);
    callOut->enterModalState (true, nullptr, true);
}

void ThemeEditor::pickColour (int index, juce::Colour colour)
{
    if (index < 0 || index >= fam::themeRoleCount)
        return;
    const auto role = static_cast<fam::ThemeRole> (index);
    theme.setColour (role, colour);
    swatch (index).colour = theme.colour (role);
    // The palette changes for every window in the process; the theme
    // generation does not, since nothing was chosen yet.
    fam::applyTheme (theme);
    if (onChange)
        onChange();
    refreshTexts();
    swatch (index).repaint();
}

void ThemeEditor::save()
{
    auto themeName = fam::sanitiseThemeName (name.getText());
    if (themeName.isEmpty())
        themeName = inLanguage (defaultName);
    theme.name = themeName;

    const auto file = fam::themeFileNamed (themeName + fam::themeFileExtension);
    if (fam::writeThemeFile (theme, file) && fam::selectThemeFile (file))
    {
        finish();
        return;
    }
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, inLanguage (failureTitle),
                                            inLanguage (failureMessage));
}

void ThemeEditor::cancel()
{
    fam::loadStoredTheme();
    finish();
}

void ThemeEditor::openFolder()
{
    fam::createAndOpenFolder (fam::themesFolder());
}

void ThemeEditor::finish()
{
    juce::MessageManager::callAsync (
        [editor = juce::WeakReference<ThemeEditor> (this)]
        {
            if (auto* live = editor.get())
            {
                // A copy: the owner may destroy the editor, and with it this
                // function object, while it runs.
                const auto close = live->onClose;
                if (close)
                    close();
            }
        });
}

} // namespace tolvo
