/*
 * Drives the whole processor with a random but repeatable mix of what hosts and users do, and
 * checks it after each step. A step may prepare the processor anew and may perform one action such
 * as a state restore, a preset load or an editor resize; it then automates parameters, processes
 * one block and compares the latency. The choices come from one Random that the driver and its
 * actions share, so a seed replays a run only while the order and number of draws stay the same.
 * Checks return a Problem, empty when nothing is wrong, and the driver adds seed and step to it.
 */
#include "TortureDriver.h"

#include "editor/ThemeEditor.h"
#include "editor/TolvoAudioProcessorEditor.h"
#include "processor/Parameters.h"
#include "processor/StateXml.h"
#include "tools/DrumLoop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace tolvo::torture
{
namespace
{
// The buffer is allocated once for this many frames, so no block size drawn may exceed it.
constexpr int largestBlock = 8192;

// Rates every run visits first, in its own order, before choosing freely:
// the ends of the range, 0 (which means 44.1 kHz) and each side of the points
// where the true-peak meter changes its design.
constexpr double landmarkRates[] = { 0.0,     8000.0,  11025.0,  22050.0,  44100.0,  48000.0,  50000.0,
                                     50001.0, 96000.0, 100000.0, 100001.0, 192000.0, 352800.0, 384000.0 };

// Parameters that preset loads, Init, slot switches and undo must leave as they are. The number
// must match the arrays of three values that hold their readings.
constexpr std::array<const char*, 3> exemptIds{ ids::bypass, ids::guard, ids::delta };

// NaN does not equal itself, so without the second test an untouched NaN would be reported as a
// change.
bool sameValue (float a, float b) noexcept
{
    return a == b || (std::isnan (a) && std::isnan (b));
}

// Copies by size and not up to a terminator, so zero bytes inside a blob survive.
std::string text (const juce::MemoryBlock& block)
{
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// Where two blobs first differ, with the text around it.
std::string firstDifference (const juce::MemoryBlock& expected, const juce::MemoryBlock& actual)
{
    const auto a = text (expected), b = text (actual);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    // Starts up to 40 bytes before the difference: one at byte 100 shows bytes 60 to 159. When one
    // text is the beginning of the other, i is the shorter length, so substr still starts inside
    // both.
    const auto from = i < 40 ? 0 : i - 40;
    std::ostringstream out;
    out << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << i
        << ": expected \"" << a.substr (from, 100) << "\", got \"" << b.substr (from, 100) << "\"";
    return out.str();
}

juce::File dataFile (const char* name)
{
    return juce::File (TOLVO_TEST_DATA_DIR).getChildFile (name);
}
} // namespace

// SplitMix64: the state advances by a fixed odd step with wrap-around, and the shifts and
// multiplications mix it into the result. The state is a single number, so the seed alone
// determines the sequence.
std::uint64_t Random::next() noexcept
{
    state += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Scales the upper 32 bits to 0 up to n - 1 without a division: an upper half of 0x80000000 with n
// = 6 gives 3. It uses exactly one draw whatever n is, and n = 0 gives 0. A negative n is not
// allowed.
int Random::below (int n) noexcept
{
    return static_cast<int> (((next() >> 32) * static_cast<std::uint64_t> (n)) >> 32);
}

// The upper 53 bits, as many as a double holds exactly, scaled to 0 up to but not including 1.
double Random::uniform() noexcept
{
    return static_cast<double> (next() >> 11) * 0x1.0p-53;
}

// Works the latency out from the rate alone, independently of the processor: input delay,
// look-ahead window and peak detection. At 48 kHz that is 48 + 72 + 131 = 251 samples, at 96 kHz
// 96 + 144 + 35 = 275, at 192 kHz 192 + 288 + 7 = 487. The detection part changes just above 50
// and 100 kHz, which is why the landmark rates have 50001 and 100001.
int tableLatency (double sampleRate)
{
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    const long inputDelay = std::lround (0.001 * fs);
    const long window = 2 * std::max (4L, std::lround (0.00075 * fs));
    const long detection = fs <= 100000.0 ? (fs <= 50000.0 ? 256 : 64) / 2 + 3 : 7;
    return static_cast<int> (inputDelay + window + detection);
}

MessageThreadActions::MessageThreadActions (TolvoAudioProcessor& p, Random& r)
    : processor (p)
    , random (r)
    , folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("tolvo-torture", {}, false))
{
    // The name above was only found to be unused; the folder has to exist before the preset files
    // are written into it.
    folder.createDirectory();
    for (auto* parameter : processor.getParameters())
        parameters.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter));

    // Works on a copy in the temporary folder, which is deleted at the end, so the file in the
    // test data stays as it is.
    const auto frozen = folder.getChildFile ("Frozen Preset.tpreset");
    dataFile ("Frozen Preset.tpreset").copyFileTo (frozen);
    goodPresets.push_back (frozen);

    // Accepted, but everything in it needs repair: unknown and duplicate IDs,
    // a foreign child carrying a parameter's ID, values out of range, not a
    // number, or not a number at all.
    const auto garbled = folder.getChildFile ("Garbled.tpreset");
    garbled.replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<state presetName=\"x\" stateVersion=\"-3\">"
        "<PARAM id=\"attack\" value=\"1e300\"/><PARAM id=\"attack\" value=\"5\"/>"
        "<PARAM id=\"ATTACK\" value=\"7\"/><PARAM id=\"sustain\" value=\"nan\"/>"
        "<PARAM id=\"output\" value=\"-inf\"/><PARAM id=\"shape\" value=\"17\"/>"
        "<PARAM id=\"sus_time\" value=\"loud\"/><OTHER id=\"mix\" value=\"3\"/>"
        "<PARAM value=\"4\"/><PARAM id=\"\"/></state>");
    goodPresets.push_back (garbled);

    // Writes the bytes exactly as given, with no change of encoding or line ends, so invalid UTF-8
    // and zero bytes reach the file. Each file added here must be refused by the processor.
    const auto addBroken = [this] (const char* name, std::string_view bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        brokenPresets.push_back (file);
    };
    addBroken ("Empty.tpreset", "");
    addBroken ("Wrong Root.tpreset",
               "<?xml version=\"1.0\"?><PRESET><PARAM id=\"attack\" value=\"50\"/></PRESET>");
    addBroken ("Truncated.tpreset", "<?xml version=\"1.0\"?><STATE><PARAM id=\"attack\" value=\"5");
    addBroken ("Bad UTF-8.tpreset", "<STATE presetName=\"\xc0\xaf\xed\xa0\x80\xf8\"><PARAM id=\"attack\" "
                                    "value=\"50\"/></STATE>");
    addBroken ("Doctype.tpreset", "<?xml version=\"1.0\"?><!DOCTYPE STATE [<!ENTITY a \"aaaa\">]>"
                                  "<STATE presetName=\"&a;\"/>");
    addBroken ("Open Reference.tpreset", "<STATE presetName=\"&#x1");
    // 5000 elements opened inside one another and left open, for a parser that goes one call
    // deeper with each level.
    std::string deep = "<STATE>";
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    addBroken ("Deep.tpreset", deep);
    // Takes 400 draws from the shared generator before the first step. Changing that number would
    // give every seed a different run.
    std::string noise;
    for (int i = 0; i < 400; ++i)
        noise += static_cast<char> (random.below (256));
    addBroken ("Noise.tpreset", noise);
    // Two paths that cannot be read as a file: a folder with the preset extension, and a name for
    // which no file is made.
    folder.getChildFile ("A Folder.tpreset").createDirectory();
    brokenPresets.push_back (folder.getChildFile ("A Folder.tpreset"));
    brokenPresets.push_back (folder.getChildFile ("Missing.tpreset"));

    // An editor that was opened once, so every saved state carries a size.
    processor.uiW = 900;
    processor.uiH = 600;
}

MessageThreadActions::~MessageThreadActions()
{
    // Editors go first, while the theme they paint with and the processor they belong to still
    // exist.
    closeEditors();
    // Live edits stop with the theme editor; the stored theme comes back.
    themeEditor.reset();
    fam::loadStoredTheme();
    folder.deleteRecursively();
}

void MessageThreadActions::closeEditors()
{
    editors.clear();
}

// Calls the timer callback directly, so an editor does its periodic work at a known point in the
// run and not when a message loop gets to it. The cast relies on the list holding only what the
// processor's createEditor returned.
void MessageThreadActions::tickEditors()
{
    for (auto& editor : editors)
        static_cast<TolvoAudioProcessorEditor&> (*editor).getContent().timerCallback();
}

// The switch has no default, so a compiler can warn when a new kind has no name. The final return
// serves count and values outside the enum.
const char* MessageThreadActions::name (Kind kind)
{
    switch (kind)
    {
        case Kind::automate:
            return "automation";
        case Kind::saveState:
            return "state save";
        case Kind::restoreState:
            return "state restore";
        case Kind::restoreDamagedState:
            return "damaged state restore";
        case Kind::loadPreset:
            return "preset load";
        case Kind::loadBrokenPreset:
            return "broken preset load";
        case Kind::savePreset:
            return "preset save";
        case Kind::loadInit:
            return "Init";
        case Kind::selectSlot:
            return "A/B switch";
        case Kind::copyToOtherSlot:
            return "A/B copy";
        case Kind::undoRedo:
            return "undo or redo";
        case Kind::userEdit:
            return "user edit";
        case Kind::toggleEditor:
            return "editor open or close";
        case Kind::resizeEditor:
            return "editor resize";
        case Kind::liveThemeEdit:
            return "live theme edit";
        case Kind::count:
            break;
    }
    return "?";
}

// Goes through the same call a host uses to save. The checks compare these blobs byte for byte, so
// they notice a change to anything that is saved.
juce::MemoryBlock MessageThreadActions::currentState()
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

std::array<float, 3> MessageThreadActions::exemptValues()
{
    std::array<float, 3> values{};
    for (std::size_t i = 0; i < exemptIds.size(); ++i)
    {
        // As the processor reads them: a switch a host set to 0.3 is off.
        const auto* parameter = processor.getValueTreeState().getParameter (exemptIds[i]);
        values[i] = parameter->convertFrom0to1 (parameter->getValue());
    }
    return values;
}

// Lists each exempt parameter that differs from the readings taken before the action. The result
// is empty, meaning no problem, when none does.
Problem MessageThreadActions::checkExemptUnchanged (const char* action, const std::array<float, 3>& before)
{
    const auto after = exemptValues();
    std::ostringstream out;
    for (std::size_t i = 0; i < exemptIds.size(); ++i)
        if (!sameValue (before[i], after[i]))
            out << action << " changed " << exemptIds[i] << " from " << before[i] << " to " << after[i]
                << "; ";
    return out.str();
}

// Sets about 70 % of the parameters on each call, as a host's automation would.
void MessageThreadActions::automate()
{
    ++done[static_cast<std::size_t> (Kind::automate)];
    // Values a host should not send: outside 0 to 1, infinite, enormous, or not a number.
    static constexpr float junk[] = {
        -0.5f,
        1.5f,
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        1.0e30f,
        std::numeric_limits<float>::quiet_NaN(),
    };
    for (auto* parameter : parameters)
    {
        if (!random.chance (0.7))
            continue;
        // One roll picks the sort of value: 85 % anywhere in the range, 12 % exactly at one end, 3
        // % from the junk list.
        const double roll = random.uniform();
        float value;
        if (roll < 0.85)
            value = static_cast<float> (random.uniform());
        else if (roll < 0.97)
            value = random.chance (0.5) ? 0.0f : 1.0f;
        else
            value = junk[random.below (static_cast<int> (std::size (junk)))];
        parameter->setValueNotifyingHost (value);
    }
}

// Draws from saveState up to the kind before count, so the enum must keep these two as its bounds.
// Automation lies outside the draw because each step runs it anyway.
Problem MessageThreadActions::performRandom()
{
    const int first = static_cast<int> (Kind::saveState);
    const int last = static_cast<int> (Kind::count);
    return perform (static_cast<Kind> (first + random.below (last - first)));
}

// Performs one action and checks what must hold right after it. The exempt values are read before
// the action so that the cases which must preserve them can compare.
Problem MessageThreadActions::perform (Kind kind)
{
    ++done[static_cast<std::size_t> (kind)];
    const auto exemptBefore = exemptValues();

    switch (kind)
    {
        case Kind::automate:
            automate();
            return {};

        case Kind::saveState:
        {
            auto blob = currentState();
            const auto bytes = text (blob);
            // The layout JUCE gives XML state: four marker bytes, a little-endian length, the text
            // and a closing zero. The length leaves out the 8 header bytes and the zero, so a blob
            // of 509 bytes must claim 500. The size test comes first because the others read into
            // the header.
            if (bytes.size() < 9 || bytes.compare (0, 4, "VC2!") != 0 ||
                juce::ByteOrder::littleEndianInt (bytes.data() + 4) != bytes.size() - 9 ||
                bytes.back() != '\0')
                return "saved state is not a well-formed host blob: " + bytes.substr (0, 80);
            // Keeps at most eight states. Once full, a random one is replaced, so old and recent
            // states stay mixed.
            if (savedStates.size() < 8)
                savedStates.push_back (std::move (blob));
            else
                savedStates[static_cast<std::size_t> (random.below (8))] = std::move (blob);
            return {};
        }

        case Kind::restoreState:
        {
            // Nothing has been saved yet early in a run; the action then does nothing and counts
            // as passed.
            if (savedStates.empty())
                return {};
            const auto& blob =
                savedStates[static_cast<std::size_t> (random.below (static_cast<int> (savedStates.size())))];
            processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
            // Undo steps from before the restore would lead back into a state that is no longer
            // there.
            if (processor.getUndoManager().canUndo())
                return "undo still available after a state restore";
            if (const auto after = currentState(); after != blob)
                return "a restored state does not read back as saved: " + firstDifference (blob, after);
            return {};
        }

        case Kind::restoreDamagedState:
        {
            if (savedStates.empty())
                return {};
            // A copy, so the damage does not reach the saved states, which later restores expect
            // to be intact.
            auto blob =
                savedStates[static_cast<std::size_t> (random.below (static_cast<int> (savedStates.size())))];
            auto* bytes = static_cast<unsigned char*> (blob.getData());
            const int size = static_cast<int> (blob.getSize());
            int damagedSize = size;
            switch (random.below (4))
            {
                case 0: // cut short anywhere, the header included
                    // From 0 to size - 1 bytes remain, so at least one byte is missing.
                    damagedSize = random.below (size);
                    break;
                case 1: // a length field that claims anything
                {
                    // Bytes 4 to 7 are the length field; the text behind it stays as it was.
                    const auto length = static_cast<std::uint32_t> (random.next());
                    std::memcpy (bytes + 4, &length, 4);
                    break;
                }
                case 2: // bytes changed at random
                    for (int k = 0, flips = 1 + random.below (8); k < flips; ++k)
                        bytes[random.below (size)] = static_cast<unsigned char> (random.below (256));
                    break;
                default: // bytes changed inside the text only
                    // Indices run from 8 to size - 2, so the header and the closing zero stay
                    // valid and the damage gets as far as the XML parser.
                    for (int k = 0, flips = 1 + random.below (8); k < flips; ++k)
                        bytes[8 + random.below (size - 9)] = static_cast<unsigned char> (random.below (256));
                    break;
            }
            // The result is not judged here, since damaged text may still parse. Whatever state
            // comes out has to stand up to the checks on the following blocks.
            processor.setStateInformation (blob.getData(), damagedSize);
            return {};
        }

        case Kind::loadPreset:
        {
            const auto& file =
                goodPresets[static_cast<std::size_t> (random.below (static_cast<int> (goodPresets.size())))];
            if (!processor.loadPresetFile (file))
                return "preset " + file.getFileName().toStdString() + " was refused";
            // The preset's name comes from the file name, not from the presetName attribute
            // inside: the garbled preset says "x" there.
            if (processor.currentPresetName() != file.getFileNameWithoutExtension())
                return "preset name reads \"" + processor.currentPresetName().toStdString() +
                       "\" after loading " + file.getFileName().toStdString();
            return checkExemptUnchanged ("preset load", exemptBefore);
        }

        case Kind::loadBrokenPreset:
        {
            const auto& file = brokenPresets[static_cast<std::size_t> (
                random.below (static_cast<int> (brokenPresets.size())))];
            // Refusing a file must leave no trace, so both the state and whether undo is available
            // are recorded before the attempt.
            const auto before = currentState();
            const bool couldUndo = processor.getUndoManager().canUndo();
            if (processor.loadPresetFile (file))
                return "broken preset " + file.getFileName().toStdString() + " was accepted";
            const auto after = currentState();
            if (after != before)
                return "refused preset " + file.getFileName().toStdString() +
                       " changed the state: " + firstDifference (before, after);
            if (processor.getUndoManager().canUndo() != couldUndo)
                return "refused preset " + file.getFileName().toStdString() + " changed the undo history";
            return {};
        }

        case Kind::savePreset:
        {
            // Cycles through six names, so from the seventh save on existing files are
            // overwritten.
            const auto file =
                folder.getChildFile ("Torture " + juce::String (++presetsSaved % 6) + ".tpreset");
            if (!processor.savePresetFile (file))
                return "saving " + file.getFileName().toStdString() + " failed";
            if (!file.existsAsFile())
                return "saved preset " + file.getFileName().toStdString() + " does not exist";
            // Each file is listed once however often it is saved. From then on the preset load
            // action can pick it, which tests saving and loading together.
            if (std::find (goodPresets.begin(), goodPresets.end(), file) == goodPresets.end())
                goodPresets.push_back (file);
            return {};
        }

        case Kind::loadInit:
            processor.loadInit();
            if (processor.currentPresetName().isNotEmpty())
                return "Init left the preset name \"" + processor.currentPresetName().toStdString() + "\"";
            return checkExemptUnchanged ("Init", exemptBefore);

        case Kind::selectSlot:
        {
            const int slot = random.below (2);
            // Selecting the slot that is already current is allowed and drawn too. Only a real
            // switch has to clear the undo history.
            const bool switching = slot != processor.currentSlot();
            processor.selectSlot (slot);
            if (processor.currentSlot() != slot)
                return "slot " + std::to_string (slot) + " selected but slot " +
                       std::to_string (processor.currentSlot()) + " is current";
            if (switching && processor.getUndoManager().canUndo())
                return "undo still available after switching slots";
            return checkExemptUnchanged ("A/B switch", exemptBefore);
        }

        case Kind::copyToOtherSlot:
        {
            // The copy writes to the slot that is not heard, so the live state must read back the
            // same.
            const auto before = currentState();
            processor.copyToOtherSlot();
            const auto after = currentState();
            if (after != before)
                return "A/B copy changed the live state: " + firstDifference (before, after);
            return {};
        }

        case Kind::undoRedo:
            processor.undoRedo (random.chance (0.4));
            return checkExemptUnchanged ("undo or redo", exemptBefore);

        case Kind::userEdit:
        {
            // A click: a new transaction at the mouse press, a gesture around
            // the change, then the state's timer writes it into the tree.
            auto* parameter =
                parameters[static_cast<std::size_t> (random.below (static_cast<int> (parameters.size())))];
            processor.getUndoManager().beginNewTransaction();
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (static_cast<float> (random.uniform()));
            parameter->endChangeGesture();
            // Called directly, so the edit is in the tree before the next action and does not
            // depend on when a timer fires.
            flushParameterValues (processor.getValueTreeState());
            return {};
        }

        // Keeps between zero and two editors: with none one is opened, with two one is closed, and
        // with one a coin decides.
        case Kind::toggleEditor:
            // Real editors: each switches the output metering on while it is
            // open and reads the meter taps at every tick.
            if (editors.size() == 2 || (!editors.empty() && random.chance (0.5)))
                editors.erase (editors.begin() + random.below (static_cast<int> (editors.size())));
            else
                editors.emplace_back (processor.createEditor());
            tickEditors();
            return {};

        case Kind::resizeEditor:
            if (!editors.empty() && random.chance (0.5))
            {
                // A host's resize, sensible or not; the editor stores what it
                // can.
                editors[static_cast<size_t> (random.below (static_cast<int> (editors.size())))]->setSize (
                    1 + random.below (20000), 1 + random.below (20000));
            }
            else
            {
                // Changes the stored size directly, without going through an editor. Later saved
                // states carry it, and it may be far larger than a screen.
                processor.uiW = 1 + random.below (20000);
                processor.uiH = 1 + random.below (20000);
            }
            tickEditors();
            return {};

        case Kind::liveThemeEdit:
        {
            // A colour picked in a theme editor, or that editor cancelled; an
            // open editor then paints with whatever the palette holds.
            if (themeEditor == nullptr || random.chance (0.1))
            {
                // Cancelled explicitly before it is replaced, so its live edits end before the new
                // theme editor starts.
                if (themeEditor != nullptr)
                    static_cast<ThemeEditor&> (*themeEditor).cancel();
                themeEditor = std::make_unique<ThemeEditor>();
            }
            // Any 24-bit colour, made opaque by the top byte.
            const auto colour =
                juce::Colour (static_cast<juce::uint32> (random.below (1 << 24)) | 0xff000000u);
            static_cast<ThemeEditor&> (*themeEditor).pickColour (random.below (fam::themeRoleCount), colour);
            // Drawn at a quarter of the size and thrown away; only running the paint code with the
            // new palette matters.
            if (!editors.empty())
                editors.front()->createComponentSnapshot (editors.front()->getLocalBounds(), true, 0.25f);
            return {};
        }

        case Kind::count:
            break;
    }
    return {};
}

TortureDriver::TortureDriver (std::uint64_t seedToUse, Hooks hooksToUse)
    : seed (seedToUse), hooks (std::move (hooksToUse)), random (seedToUse)
{
    // The actions share this processor and this generator with the driver, so both sides draw from
    // the same sequence.
    messageThread = std::make_unique<MessageThreadActions> (processor, random);

    // Two seconds made at 48 kHz. The samples are reused at any rate without resampling, as only
    // the load on the processor counts and not the pitch.
    const auto loop = signals::makeDrumLoop (48000.0, 2.0);
    loopLeft = loop.left;
    loopRight = loop.right;
    buffer.setSize (2, largestBlock);

    // Makes the processor ready before the first step, which usually does not prepare it. This
    // preparation is not counted in seen.prepares, so the tour of landmark rates still begins at
    // its start.
    processor.setPlayConfigDetails (2, 2, sampleRate, 512);
    processor.prepareToPlay (sampleRate, 512);
}

TortureDriver::~TortureDriver() = default;

// Adds what is needed to repeat the failure. An empty problem passes through unchanged, so success
// stays empty.
Problem TortureDriver::withContext (const Problem& problem) const
{
    if (problem.empty())
        return problem;
    std::ostringstream out;
    out << "seed " << seed << " (replay with TOLVO_TORTURE_SEED=" << seed << "), step " << steps << ", "
        << (channels == 1 ? "mono" : "stereo") << " at " << sampleRate << " Hz: " << problem;
    return out.str();
}

Problem TortureDriver::prepare()
{
    const auto landmarks = static_cast<long> (std::size (landmarkRates));
    // The stride of 5 shares no factor with the 14 rates, so the first 14 preparations visit each
    // one once, in an order shifted by the seed. Seed 3 begins with 22050, 96000, 384000 and
    // 44100.
    if (seen.prepares < landmarks)
        sampleRate = landmarkRates[(seen.prepares * 5 + static_cast<long> (seed % landmarks)) % landmarks];
    else if (random.chance (0.7))
        sampleRate = landmarkRates[random.below (static_cast<int> (landmarks))];
    else
        sampleRate = 8000.0 + random.uniform() * (384000.0 - 8000.0);

    static constexpr int maximumBlockSizes[] = { 0, 1, 32, 333, 512, 4096, largestBlock };
    // Only what the processor is told. The blocks that follow do not respect it and can be larger,
    // 0 and 1 included among the announced sizes.
    const int maximumBlockSize =
        maximumBlockSizes[random.below (static_cast<int> (std::size (maximumBlockSizes)))];
    channels = random.chance (0.5) ? 1 : 2;

    // Half the time the processor is prepared again without being released first, as some hosts
    // do.
    if (random.chance (0.5))
        processor.releaseResources();
    processor.setPlayConfigDetails (channels, channels, sampleRate, maximumBlockSize);
    processor.prepareToPlay (sampleRate, maximumBlockSize);

    ++seen.prepares;
    seen.zeroRatePrepares += sampleRate == 0.0 ? 1 : 0;
    // Rate 0 is recorded as the 44.1 kHz it stands for. This leaves 0 free to mark a lowest rate
    // that has not been set yet.
    const double effectiveRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    seen.lowestRate = seen.lowestRate == 0.0 ? effectiveRate : std::min (seen.lowestRate, effectiveRate);
    seen.highestRate = std::max (seen.highestRate, effectiveRate);
    // Makes the next two blocks 0 and 1 frames long.
    blocksSincePrepare = 0;

    if (processor.getTotalNumInputChannels() != channels || processor.getTotalNumOutputChannels() != channels)
        return "the processor refused " + std::to_string (channels) + " channels in and out";
    return {};
}

int TortureDriver::nextBlockSize()
{
    // Right after a preparation come the sizes hosts get wrong most often.
    if (blocksSincePrepare == 0)
        return 0;
    if (blocksSincePrepare == 1)
        return 1;
    // Brings the largest size regularly instead of leaving it to chance.
    if (seen.blocks % 64 == 0)
        return largestBlock;

    // Favours small and middling blocks: 30 % have 0 to 8 frames, 40 % 9 to 608, 25 % 609 to 2048
    // and 5 % 2049 up to the largest.
    const double roll = random.uniform();
    if (roll < 0.3)
        return random.below (9);
    if (roll < 0.7)
        return 9 + random.below (600);
    if (roll < 0.95)
        return 609 + random.below (1440);
    return 2049 + random.below (largestBlock - 2048);
}

Problem TortureDriver::processOneBlock()
{
    const int n = nextBlockSize();
    ++blocksSincePrepare;

    // Mostly the loop at a level that holds for a while, from silence to far
    // above full scale; now and then a sample no converter produces.
    static constexpr double levels[] = { 0.0, 1.0e-6, 0.1, 1.0, 8.0, 31.6, 1000.0 };
    // Chosen once for a block from its start position, so it changes about every 20000 frames.
    // With seed 0 the run begins in silence and goes up the list; another seed starts elsewhere.
    const double level = levels[(signalPosition / 20000 + seed) % std::size (levels)];
    for (int c = 0; c < channels; ++c)
    {
        const auto& source = c == 0 ? loopLeft : loopRight;
        float* samples = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            samples[i] = static_cast<float> (
                level * source[(signalPosition + static_cast<std::size_t> (i)) % source.size()]);
    }
    // One sample in about 3 % of the blocks that have any. The list ends with a denormal, far
    // smaller than the smallest normal float.
    if (n > 0 && random.chance (0.03))
    {
        static constexpr float junk[] = { std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(),
                                          1.0e30f,
                                          FLT_MAX,
                                          1.0e-42f };
        buffer.setSample (random.below (channels), random.below (n),
                          junk[random.below (static_cast<int> (std::size (junk)))]);
    }
    signalPosition += static_cast<std::size_t> (n);

    // Refers to the buffer's memory without copying and shows the processor only the active
    // channels and n frames. The output replaces the input there.
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);

    // The hooks enclose the processBlock call and nothing else, so what they measure does not
    // include the driver's own allocations and checks.
    if (hooks.beforeProcess)
        hooks.beforeProcess();
    processor.processBlock (block, midi);
    if (hooks.afterProcess)
        if (auto problem = hooks.afterProcess(); !problem.empty())
            return "in a block of " + std::to_string (n) + " frames: " + problem;

    // Counts what the run really covered, so that a test can tell whether a short run met the
    // cases it was meant to meet.
    ++seen.blocks;
    seen.frames += n;
    (channels == 1 ? seen.monoBlocks : seen.stereoBlocks) += 1;
    seen.emptyBlocks += n == 0 ? 1 : 0;
    seen.largestBlock = std::max (seen.largestBlock, static_cast<long> (n));

    // Every output sample must be finite, also when the input or a parameter was not.
    for (int c = 0; c < channels; ++c)
    {
        const float* samples = block.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            if (!std::isfinite (samples[i]))
            {
                std::ostringstream out;
                out << "output sample " << samples[i] << " at frame " << i << " of " << n << ", channel "
                    << c;
                return out.str();
            }
    }
    return {};
}

// One round: a new preparation in about 1 of 67 steps, an action in 1 of 5, then automation and
// one block each time. The first problem ends the step, and its message carries the context for a
// replay.
Problem TortureDriver::step()
{
    ++steps;
    if (random.chance (0.015))
        if (auto problem = prepare(); !problem.empty())
            return withContext (problem);

    if (random.chance (0.2))
        if (auto problem = messageThread->performRandom(); !problem.empty())
            return withContext (problem);

    messageThread->automate();
    if (auto problem = processOneBlock(); !problem.empty())
        return withContext (problem);

    // The latency depends on the rate alone, so no action, preset or automation may have moved it.
    const int expected = tableLatency (sampleRate);
    if (processor.getLatencySamples() != expected)
        return withContext ("reported latency " + std::to_string (processor.getLatencySamples()) +
                            ", the table says " + std::to_string (expected));
    return {};
}

// Text that is not a number reads as 0 and is raised to 1, so a run has at least one step.
long stepsFromEnvironment (long fallback)
{
    if (const char* value = std::getenv ("TOLVO_TORTURE_STEPS"))
        return std::max (1L, std::atol (value));
    return fallback;
}

// A seed from the environment replaces the whole list, so a replay runs that one only. Base 0
// accepts decimal as well as hexadecimal with 0x.
std::vector<std::uint64_t> seedsFromEnvironment (std::vector<std::uint64_t> fallback)
{
    if (const char* value = std::getenv ("TOLVO_TORTURE_SEED"))
        return { std::strtoull (value, nullptr, 0) };
    return fallback;
}

} // namespace tolvo::torture
