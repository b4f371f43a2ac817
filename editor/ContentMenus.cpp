// The preset menu, the save dialog and the information box.

#include "editor/HelpTexts.h"
#include "editor/TolvoContent.h"
#include "fam/FileBrowser.h"
#include "processor/TolvoAudioProcessor.h"

namespace tolvo
{
namespace
{
enum PresetMenuId
{
    initItem = 1,
    noPresetsItem = 2,
    saveItem = 3,
    openFolderItem = 4,
    firstPresetItem = 1000
};

enum InfoBoxResult
{
    closeResult = 0,
    themesResult = 5
};

constexpr const char* presetExtension = ".tpreset";

const BilingualText initText{ "Init (valores por defecto)", "Init (default settings)" };
const BilingualText myPresetsText{ "Mis presets", "My presets" };
const BilingualText noPresetsText{ "(todav\xc3\xad"
                                   "a no hay ninguno)",
                                   "(none yet)" };
const BilingualText savePresetText{ "Guardar preset...", "Save preset..." };
const BilingualText openPresetFolderText{ "Abrir la carpeta de presets", "Open the presets folder" };
const BilingualText saveDialogTitle{ "Guardar preset", "Save preset" };
const BilingualText descriptionText{
    "Moldeador de transitorios: ataque y sustain, positivos y negativos, con detecci\xc3\xb3n y proceso por "
    "frecuencias.",
    "Transient sculptor: attack and sustain, positive and negative, with frequency-selective detection and "
    "processing."
};
const BilingualText presetsInText{ "Presets de usuario en:", "User presets in:" };
const BilingualText themesButtonText{ "Temas", "Themes" };
const BilingualText closeButtonText{ "Cerrar", "Close" };
} // namespace

juce::PopupMenu TolvoContent::buildPresetMenu (const juce::Array<juce::File>& files)
{
    juce::PopupMenu menu;
    menu.addItem (initItem, inLanguage (initText));
    menu.addSeparator();
    menu.addSectionHeader (inLanguage (myPresetsText));
    if (files.isEmpty())
        menu.addItem (noPresetsItem, inLanguage (noPresetsText), false);
    for (int i = 0; i < files.size(); ++i)
        menu.addItem (firstPresetItem + i, TolvoAudioProcessor::presetNameFor (files[i]));
    menu.addSeparator();
    menu.addItem (saveItem, inLanguage (savePresetText));
    menu.addItem (openFolderItem, inLanguage (openPresetFolderText));
    return menu;
}

void TolvoContent::showPresetMenu()
{
    // The list shown is the list chosen from, whatever happens to the folder
    // while the menu is open.
    const auto files = TolvoAudioProcessor::listPresetFiles();
    buildPresetMenu (files).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&presetButton),
        [safeThis = juce::Component::SafePointer<TolvoContent> (this), files] (int result)
        {
            if (safeThis != nullptr)
                safeThis->presetMenuChosen (result, files);
        });
}

void TolvoContent::presetMenuChosen (int result, const juce::Array<juce::File>& files)
{
    if (result == initItem)
        processor.loadInit();
    else if (result >= firstPresetItem && result - firstPresetItem < files.size())
        processor.loadPresetFile (files[result - firstPresetItem]);
    else if (result == saveItem)
        launchSaveDialog();
    else if (result == openFolderItem)
        fam::createAndOpenFolder (TolvoAudioProcessor::presetFolder());
}

void TolvoContent::launchSaveDialog()
{
    const auto folder = TolvoAudioProcessor::presetFolder();
    folder.createDirectory();

    auto name = processor.currentPresetName();
    if (name.isEmpty())
        name = "Preset";

    // The chooser must outlive its dialog, so the content keeps it until the
    // next save or its own end.
    saveChooser = std::make_unique<juce::FileChooser> (inLanguage (saveDialogTitle),
                                                       folder.getChildFile (name + presetExtension),
                                                       juce::String ("*") + presetExtension);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting;
    saveChooser->launchAsync (
        flags,
        [safeThis = juce::Component::SafePointer<TolvoContent> (this)] (const juce::FileChooser& chooser)
        {
            if (safeThis != nullptr)
                safeThis->savePresetAs (chooser.getResult());
        });
}

void TolvoContent::savePresetAs (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;
    const auto file =
        chosen.hasFileExtension (presetExtension) ? chosen : chosen.withFileExtension (presetExtension);
    processor.savePresetFile (file);
}

juce::String TolvoContent::infoBoxMessage()
{
    juce::StringArray lines;
    lines.add (juce::String ("Tolvo ") + JucePlugin_VersionString +
               juce::String::fromUTF8 ("  \xc2\xb7  Corvalenduro"));
    lines.add ({});
    lines.add (inLanguage (descriptionText));
    lines.add ({});
    lines.add (inLanguage (presetsInText));
    lines.add (TolvoAudioProcessor::presetFolder().getFullPathName());
    return lines.joinIntoString ("\n");
}

void TolvoContent::showInfoBox()
{
    information = std::make_unique<juce::AlertWindow> ("Tolvo", infoBoxMessage(),
                                                       juce::MessageBoxIconType::NoIcon, this);
    information->setLookAndFeel (&lookAndFeel);
    information->addButton (inLanguage (themesButtonText), themesResult);
    information->addButton (inLanguage (closeButtonText), closeResult,
                            juce::KeyPress (juce::KeyPress::escapeKey));

    information->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [safeThis = juce::Component::SafePointer<TolvoContent> (this)] (int result)
            {
                if (safeThis == nullptr)
                    return;
                safeThis->information.reset();
                if (result == themesResult)
                    safeThis->showThemeMenu();
            }),
        false);
}

void TolvoContent::showThemeMenu()
{
    // The theme menu attaches here, to the title button; until it exists the
    // "Themes" button closes the box and changes nothing.
}

} // namespace tolvo
