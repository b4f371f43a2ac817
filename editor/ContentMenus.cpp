// The preset menu, the save dialog, the information box, the theme menu and
// the theme editor's window.

#include "editor/HelpTexts.h"
#include "editor/TolvoContent.h"
#include "fam/FileBrowser.h"
#include "fam/ThemeFiles.h"
#include "fam/UserSettings.h"
#include "processor/TolvoAudioProcessor.h"

namespace tolvo
{
namespace
{
// These IDs carry the choice back to presetMenuChosen. Zero stays unused because juce::PopupMenu
// returns it for a dismissed menu. firstPresetItem is the highest value, so firstPresetItem +
// index can grow without meeting a fixed ID: files[3] gets 1003.
enum PresetMenuId
{
    initItem = 1,
    noPresetsItem = 2,
    saveItem = 3,
    openFolderItem = 4,
    firstPresetItem = 1000
};

// Zero is also JUCE's usual result for a modal window dismissed without a choice, so closing needs
// no branch of its own: showInfoBox acts on themesResult alone.
enum InfoBoxResult
{
    closeResult = 0,
    themesResult = 5
};

// Families and files take their IDs by offset, so the gaps between the bases are limits. A 51st
// family would share 300 with the first theme file, and a 101st file would share 400 with
// newThemeItem.
enum ThemeMenuId
{
    factoryItem = 200,
    firstFamilyItem = 250,
    firstThemeFileItem = 300,
    newThemeItem = 400,
    openThemesFolderItem = 401
};

constexpr const char* presetExtension = ".tpreset";

const BilingualText initText{ "Init (valores por defecto)", "Init (default settings)" };
const BilingualText myPresetsText{ "Mis presets", "My presets" };
// The literal is split after \xad because a hex escape takes in every hex digit that follows it,
// and the next letter, "a", is one.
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
const BilingualText factoryThemeText{ "De serie", "Factory" };
const BilingualText familyThemesText{ "Temas de la familia", "Family themes" };
const BilingualText myThemesText{ "Mis temas", "My themes" };
const BilingualText newThemeText{ "Crear tema con estos colores...", "New theme from these colours..." };
const BilingualText openThemesFolderText{ "Abrir la carpeta de temas", "Open the themes folder" };
} // namespace

juce::PopupMenu TolvoContent::buildPresetMenu (const juce::Array<juce::File>& files)
{
    juce::PopupMenu menu;
    menu.addItem (initItem, inLanguage (initText));
    menu.addSeparator();
    menu.addSectionHeader (inLanguage (myPresetsText));
    // The line is disabled, so it cannot be chosen and presetMenuChosen needs no branch for
    // noPresetsItem.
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
    showFileMenu (buildPresetMenu (files), presetButton, files, &TolvoContent::presetMenuChosen);
}

// Returns at once; the choice arrives later through chosen. The lambda keeps its own copy of
// files, because the caller's local array is gone by then, and a SafePointer, because the content
// may be destroyed while the menu is open. A dismissed menu also calls chosen, with result 0, so a
// handler passed here has to let that value fall through.
void TolvoContent::showFileMenu (juce::PopupMenu menu, juce::Component& target,
                                 const juce::Array<juce::File>& files,
                                 void (TolvoContent::*chosen) (int, const juce::Array<juce::File>&))
{
    // A menu opens in a window of its own, outside the content, so it would
    // find the framework's default look; ours draws it in the theme.
    menu.setLookAndFeel (&lookAndFeel);
    menu.showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&target),
        [safeThis = juce::Component::SafePointer<TolvoContent> (this), files, chosen] (int result)
        {
            if (safeThis != nullptr)
                (safeThis.getComponent()->*chosen) (result, files);
        });
}

// With three files, results 1000 to 1002 load files[0] to files[2]. 1003 fails the size check, and
// 0 from a dismissed menu matches no branch.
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
    // The folder may not exist before the first save, and the dialog is about to start in it.
    folder.createDirectory();

    auto name = processor.currentPresetName();
    // Without a fallback the dialog would propose a file named by the extension alone.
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

// An empty path is what the chooser gives when the dialog is cancelled, so nothing is written
// then. A name typed without the extension, such as "Snare", is saved as "Snare.tpreset".
void TolvoContent::savePresetAs (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;
    const auto file =
        chosen.hasFileExtension (presetExtension) ? chosen : chosen.withFileExtension (presetExtension);
    processor.savePresetFile (file);
}

// Built anew for each box, so it follows the current language. The empty strings turn into blank
// lines between the paragraphs once the lines are joined.
juce::String TolvoContent::infoBoxMessage()
{
    juce::StringArray lines;
    // The separator dot is two UTF-8 bytes outside ASCII, so it has to go through fromUTF8 rather
    // than the plain char constructor.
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

    // Does not block: the callback runs after a button or Escape has ended the modal state. The
    // last argument is false because information owns the window; with true JUCE would delete it
    // as well.
    information->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [safeThis = juce::Component::SafePointer<TolvoContent> (this)] (int result)
            {
                if (safeThis == nullptr)
                    return;
                // The box goes first, so it is no longer in front when the theme menu opens from
                // the title button.
                safeThis->information.reset();
                if (result == themesResult)
                    safeThis->showThemeMenu();
            }),
        false);
}

juce::PopupMenu TolvoContent::buildThemeMenu (const juce::Array<juce::File>& files)
{
    // The reference takes one of three forms, and the ticks below depend on them: empty for the
    // factory theme, familyRefPrefix plus a key for a family theme, or a theme file's name.
    const auto reference = fam::currentThemeRef();
    const bool english = fam::UserSettings::isEnglish();

    juce::PopupMenu menu;
    menu.addItem (factoryItem, inLanguage (factoryThemeText), true, reference.isEmpty());
    menu.addSeparator();
    menu.addSectionHeader (inLanguage (familyThemesText));
    for (size_t i = 0; i < fam::familyThemes.size(); ++i)
    {
        const auto& family = fam::familyThemes[i];
        menu.addItem (firstFamilyItem + static_cast<int> (i),
                      juce::String::fromUTF8 (english ? family.englishName : family.spanishName), true,
                      reference == juce::String (fam::familyRefPrefix) + family.key);
    }
    // Unlike the preset menu, this section disappears altogether when there are no files. The
    // label drops the extension but the tick compares the full file name, since that is the form
    // the reference uses.
    if (!files.isEmpty())
    {
        menu.addSeparator();
        menu.addSectionHeader (inLanguage (myThemesText));
        for (int i = 0; i < files.size(); ++i)
            menu.addItem (firstThemeFileItem + i, files[i].getFileNameWithoutExtension(), true,
                          reference == files[i].getFileName());
    }
    menu.addSeparator();
    menu.addItem (newThemeItem, inLanguage (newThemeText));
    menu.addItem (openThemesFolderItem, inLanguage (openThemesFolderText));
    return menu;
}

// The cap keeps the file IDs inside their range: themeMenuChosen tests files before newThemeItem,
// so an index of 100 would make ID 400 select a file instead of opening the editor.
juce::Array<juce::File> TolvoContent::themeMenuFiles()
{
    auto files = fam::listThemeFiles();
    // removeRange takes a start and a count, and clips a count that runs past the end. Passing
    // size() therefore drops everything after the cap, and nothing when the list is shorter.
    files.removeRange (maxThemeMenuFiles, files.size());
    return files;
}

void TolvoContent::showThemeMenu()
{
    // The list shown is the list chosen from, whatever happens to the folder
    // while the menu is open.
    const auto files = themeMenuFiles();
    showFileMenu (buildThemeMenu (files), titleButton, files, &TolvoContent::themeMenuChosen);
}

// Both indices are worked out before any test, so each needs its lower and upper bound. Result 251
// gives family 1 and file -49; result 302 gives file 2, and family 52, which the size check
// rejects while there are 50 families or fewer.
void TolvoContent::themeMenuChosen (int result, const juce::Array<juce::File>& files)
{
    const int familyIndex = result - firstFamilyItem;
    const int fileIndex = result - firstThemeFileItem;
    if (result == factoryItem)
        fam::selectFactoryTheme();
    else if (familyIndex >= 0 && familyIndex < static_cast<int> (fam::familyThemes.size()))
        fam::selectFamilyTheme (familyIndex);
    else if (fileIndex >= 0 && fileIndex < files.size())
        fam::selectThemeFile (files[fileIndex]);
    else
    {
        if (result == newThemeItem)
            openThemeEditor();
        else if (result == openThemesFolderItem)
            fam::createAndOpenFolder (fam::themesFolder());
        // Opening the editor or the folder selects no theme, and a dismissed menu ends up here
        // too, so there are no new colours to apply.
        return;
    }
    // At once, not at the next tick.
    applyThemeColours();
}

void TolvoContent::openThemeEditor()
{
    // An earlier window was built on the editor that the next line replaces, so it has to go
    // before that editor does.
    themeWindow.reset();
    themeEditor = std::make_unique<ThemeEditor>();
    themeEditor->setLookAndFeel (&lookAndFeel);
    // Each change reported by the editor recolours the content immediately, which gives a live
    // preview.
    themeEditor->onChange = [this] { applyThemeColours(); };
    themeEditor->onClose = [this]
    {
        themeWindow.reset();
        themeEditor.reset();
        applyThemeColours();
    };
    // The window is built last, once the editor has its look and callbacks. Its own callback
    // releases nothing: it only passes the request on to the editor's cancel(), and the null check
    // covers a call made when no editor is left.
    themeWindow = std::make_unique<fam::VentanaTema> (*themeEditor, *this,
                                                      [this]
                                                      {
                                                          if (themeEditor != nullptr)
                                                              themeEditor->cancel();
                                                      });
}

} // namespace tolvo
