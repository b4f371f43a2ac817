/*
 * Checks the binary state a host stores for the processor: what an instance writes, what a restore
 * brings back and which blobs are refused. Tests build a blob from XML text with hostBlob, take
 * one from an instance with stateOf or load one from a file, pass it to restore and compare
 * parameters, preset name and editor size. A written blob is a four-byte magic, a little-endian
 * four-byte length, the XML text and a closing zero; xmlOfBlob relies on that layout. Undo history
 * counts as well: an accepted restore empties it, a refused one leaves it alone.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace tolvo;
using namespace tolvo::test;

namespace
{
// A state that differs from the instances below in attack and name, so that an
// accepted blob is plain to see.
const std::string acceptedBody = R"(<STATE presetName="After"><PARAM id="attack" value="77.0"/></STATE>)";
// Built from acceptedBody during start-up, so it has to be defined after it. The body stays
// separate because the document type case puts its own prolog in front of it.
const std::string acceptedState = R"(<?xml version="1.0" encoding="UTF-8"?>)" + acceptedBody;

// Puts the name's bytes into an otherwise acceptable document without escaping or checking them,
// so that malformed UTF-8 reaches the reader as it is. If such a blob were accepted, attack would
// become 77.
std::string stateNamed (std::string_view nameBytes)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><STATE presetName=")" + std::string (nameBytes) +
           R"("><PARAM id="attack" value="77.0"/></STATE>)";
}

std::string bytesOf (const juce::MemoryBlock& block)
{
    // Built from pointer and size, so zero bytes are kept, the closing one included.
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

std::unique_ptr<juce::XmlElement> xmlOfBlob (const juce::MemoryBlock& blob)
{
    const auto* bytes = static_cast<const char*> (blob.getData());
    // The length follows the four magic bytes, and the text starts at offset 8. The blob must
    // therefore hold at least eight bytes. Text that does not parse gives a null pointer, which
    // callers assert against before they use the result.
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    return juce::parseXML (juce::String::fromUTF8 (bytes + 8, static_cast<int> (length)));
}

juce::MemoryBlock stateOf (TolvoAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}
} // namespace

TEST (HostState, FreshInstanceWritesVersionOneStateWithDefaultsAndNoSizeOrName)
{
    TolvoAudioProcessor processor;
    const auto blob = stateOf (processor);
    const auto bytes = bytesOf (blob);
    // Eight header bytes and the closing zero make nine, so a longer blob has some text. The fixed
    // offsets below depend on this: a text of 100 bytes gives a blob of 109 and a length field of
    // 100.
    ASSERT_GT (bytes.size(), 9u);

    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes.data() + 4);
    EXPECT_EQ (length, bytes.size() - 9) << "length field must count the text without the closing zero";
    EXPECT_EQ (bytes.back(), '\0');
    const auto text = bytes.substr (8, length);
    // A search backwards from position 0 can match only at the very start, so this is a "starts
    // with" check.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos) << "the document is written on one line";

    const auto xml = xmlOfBlob (blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getStringAttribute (stateKeys::stateVersion), "1");
    for (const auto* absent : { stateKeys::uiW, stateKeys::uiH, stateKeys::uiScale, stateKeys::presetName })
        EXPECT_FALSE (xml->hasAttribute (absent)) << absent;

    // The IDs must be known and free of duplicates, so reaching parameterCount at the end proves
    // that each parameter was written exactly once.
    std::set<std::string> seen;
    for (auto* child : xml->getChildIterator())
    {
        ASSERT_EQ (child->getTagName(), "PARAM");
        const auto id = child->getStringAttribute (stateKeys::id).toStdString();
        const auto* spec = findParameterSpec (id);
        ASSERT_NE (spec, nullptr) << id;
        EXPECT_TRUE (seen.insert (id).second) << "duplicate " << id;
        EXPECT_FLOAT_EQ (static_cast<float> (child->getDoubleAttribute (stateKeys::value)),
                         spec->defaultValue)
            << id;
    }
    EXPECT_EQ (seen.size(), static_cast<size_t> (parameterCount));
}

TEST (HostState, RestoreGivesBackEveryParameterPresetNameViewAndEditorSize)
{
    TolvoAudioProcessor source;
    apply (source, everyParameterChanged);
    setLiveProperty (source, stateKeys::presetName, "Big Room");
    setLiveProperty (source, stateKeys::advanced, true);
    // The editor size is held in the processor's own members rather than in the live tree, so it
    // is set here directly.
    source.uiW = 1350;
    source.uiH = 900;

    TolvoAudioProcessor restored;
    restore (restored, stateOf (source));

    // Includes bypass on, guard off and delta on: a host restore sets them,
    // unlike a preset.
    EXPECT_EQ (differences (valuesOf (source), valuesOf (restored)), "");
    EXPECT_EQ (restored.currentPresetName(), "Big Room");
    // The flag was set as a bool but comes back through an XML attribute, where true is written as
    // "1".
    EXPECT_EQ (liveProperty (restored, stateKeys::advanced), "1");
    EXPECT_EQ (restored.uiW.load(), 1350);
    EXPECT_EQ (restored.uiH.load(), 900);

    // The size attributes are consumed by the restore. Left in the live tree, they would be a
    // second, ageing copy of uiW and uiH.
    const auto& live = restored.getValueTreeState().state;
    EXPECT_EQ (live.getType().toString(), "STATE");
    for (const auto* absent : { stateKeys::uiW, stateKeys::uiH, stateKeys::uiScale })
        EXPECT_FALSE (live.hasProperty (absent)) << absent << " must stay out of the live tree";
}

// The framework's plug-in wrappers listen to the processor and pass each
// parameter change it reports on to the host: the LV2 wrapper as a patch:Set
// with its next block, the VST3 wrapper as a parameter change. A restore must
// report every value it changes before it returns, not later from the message
// thread, so that the next block already tells the host.
TEST (HostState, RestoreReportsEveryChangedValueToTheWrappersBeforeReturning)
{
    // The receiving instance starts at its defaults, so a source with changed parameters forces a
    // report for each of them.
    TolvoAudioProcessor source;
    apply (source, everyParameterChanged);

    struct Reported : juce::AudioProcessorListener
    {
        // Keyed by parameter index; a later report overwrites an earlier one, so the comparison is
        // with the last value the wrappers heard.
        std::map<int, float> values;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            values[index] = value;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } reported;

    TolvoAudioProcessor processor;
    processor.addListener (&reported);
    restore (processor, stateOf (source));
    // Detached straight after the restore, with no message loop run in between, so that a late
    // report cannot fill a gap.
    processor.removeListener (&reported);

    for (const auto* parameter : processor.getParameters())
    {
        // Relies on parameterTable having the same order as the processor's parameter list.
        const auto id = parameterTable[static_cast<size_t> (parameter->getParameterIndex())].id;
        const auto found = reported.values.find (parameter->getParameterIndex());
        ASSERT_NE (found, reported.values.end()) << id << " was not reported";
        EXPECT_FLOAT_EQ (found->second, parameter->getValue()) << id;
    }
}

TEST (HostState, RestoreClearsUndoHistory)
{
    TolvoAudioProcessor processor;
    // Gives the history a step to lose; without it the final canUndo check would pass on an
    // instance that clears nothing.
    userEdit (processor, ids::attack, 30.0f);
    ASSERT_TRUE (processor.getUndoManager().canUndo());

    restore (processor, hostBlob (acceptedState));
    // Writes pending parameter values into the tree now, as the timer would later, to show that
    // the restore leaves nothing behind that becomes a new undo step.
    flushParameterValues (processor.getValueTreeState());

    EXPECT_FLOAT_EQ (valueOf (processor, ids::attack), 77.0f);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST (HostState, EditorSizeComesFromPixelsOrOldScaleAndIgnoresOutOfRange)
{
    struct Case
    {
        const char* attributes;
        int width, height; // expected; the instance starts at 800 x 500
    };
    // The old scale is a factor on 900 x 600: 1.5 gives 1350 x 900 and 0.75 gives 675 x 450. A
    // pixel pair wins over the scale, so uiScale 2 beside 1350 x 900 does not give 1800 x 1200.
    // Width and height are taken together or not at all: one that is missing, zero or too large
    // leaves both as they were. 20000 is still accepted and 25000 is not; the twenty-digit width
    // does not even fit a 64-bit integer.
    const Case cases[] = {
        { R"(uiScale="1.5")", 1350, 900 },
        { R"(uiScale="0.75")", 675, 450 },
        { R"(uiScale="0")", 800, 500 },
        { R"(uiScale="-1")", 800, 500 },
        { R"(uiScale="big")", 800, 500 },
        { R"(uiScale="inf")", 800, 500 },
        { R"(uiScale="1e300")", 800, 500 },
        { R"(uiW="1350" uiH="900" uiScale="2")", 1350, 900 },
        { R"(uiW="20000" uiH="1")", 20000, 1 },
        { R"(uiW="25000" uiH="900")", 800, 500 },
        { R"(uiW="1350" uiH="0")", 800, 500 },
        { R"(uiW="1350")", 800, 500 },
        { R"(uiW="99999999999999999999" uiH="900")", 800, 500 },
    };

    for (const auto& c : cases)
    {
        TolvoAudioProcessor processor;
        // This size is not the result of any accepted case, so an ignored attribute can be told
        // from an applied one.
        processor.uiW = 800;
        processor.uiH = 500;
        restore (processor, hostBlob (std::string ("<STATE ") + c.attributes + "/>"));

        EXPECT_EQ (processor.uiW.load(), c.width) << c.attributes;
        EXPECT_EQ (processor.uiH.load(), c.height) << c.attributes;
        const auto& live = processor.getValueTreeState().state;
        for (const auto* absent : { stateKeys::uiW, stateKeys::uiH, stateKeys::uiScale })
            EXPECT_FALSE (live.hasProperty (absent)) << c.attributes << ": " << absent;
    }
}

TEST (HostState, NonFiniteValuesFallBackToDefaultsWhileOthersRestore)
{
    TolvoAudioProcessor processor;
    // Moves the four parameters off their defaults first, so that falling back to the default
    // differs from keeping the old value.
    apply (processor,
           { { ids::attack, 50.0f }, { ids::sustain, 50.0f }, { ids::output, 6.0f }, { ids::sens, 10.0f } });

    // 1e999 is too large for a double and reads as infinity. Infinite values must give the
    // default, not the nearest end of the parameter's range.
    restore (processor, hostBlob (R"(<STATE>)"
                                  R"(<PARAM id="attack" value="inf"/><PARAM id="sustain" value="nan"/>)"
                                  R"(<PARAM id="output" value="-inf"/><PARAM id="sens" value="1e999"/>)"
                                  R"(<PARAM id="mix" value="25"/></STATE>)"));

    EXPECT_EQ (differences (withSettings (defaultValues(), { { ids::mix, 25.0f } }), valuesOf (processor)),
               "");
}

TEST (HostState, RefusedBlobsLeaveTheInstanceUntouched)
{
    // A hundred thousand opening tags, none of them closed. A parser that calls itself for each
    // level could run out of stack on this, so the refusal has to come without descending that
    // far.
    const auto deepNesting = "<STATE>" + []
    {
        std::string levels;
        for (int i = 0; i < 100000; ++i)
            levels += "<a>";
        return levels;
    }();

    struct Case
    {
        const char* fault;
        juce::MemoryBlock blob;
    };
    // The length cases are named by their signed reading: 0xffffffff is -1 and 0x80000000 is
    // -2^31. The three overlong forms all spell U+002F, which takes one byte in proper UTF-8; the
    // surrogate is U+D800, and f4 90 80 80 would be U+110000, one past the last code point. The
    // cut sequences lack their last byte, one before the closing quote and one at the end of the
    // text.
    const Case cases[] = {
        { "no bytes", {} },
        { "header only", hostBlob ("", 5, 0x21324356, false) },
        { "wrong magic",
          hostBlob (acceptedState, static_cast<std::uint32_t> (acceptedState.size()), 0x21324357) },
        { "length field 0", hostBlob (acceptedState, 0) },
        { "length field -1", hostBlob (acceptedState, 0xffffffffu) },
        { "length field -2^31", hostBlob (acceptedState, 0x80000000u) },
        { "overlong two-byte form", hostBlob (stateNamed ("\xc0\xaf")) },
        { "overlong three-byte form", hostBlob (stateNamed ("\xe0\x80\xaf")) },
        { "overlong four-byte form", hostBlob (stateNamed ("\xf0\x80\x80\xaf")) },
        { "surrogate", hostBlob (stateNamed ("\xed\xa0\x80")) },
        { "beyond U+10FFFF", hostBlob (stateNamed ("\xf4\x90\x80\x80")) },
        { "stray continuation byte", hostBlob (stateNamed ("\x80")) },
        { "byte FF", hostBlob (stateNamed ("\xff")) },
        { "sequence cut short", hostBlob (stateNamed ("\xe2\x82")) },
        { "sequence cut by the end of the text", hostBlob (acceptedState + "\xf0\x9f\x98") },
        { "not XML", hostBlob ("just some text") },
        { "root element never closed", hostBlob (R"(<STATE><PARAM id="attack" value="77"/>)") },
        { "other root element", hostBlob (R"(<PRESET><PARAM id="attack" value="77"/></PRESET>)") },
        { "document type declaration", hostBlob ("<!DOCTYPE STATE>" + acceptedBody) },
        { "character reference cut by the end", hostBlob (R"(<STATE presetName="&#x)") },
        { "nesting deeper than any state", hostBlob (deepNesting) },
    };

    TolvoAudioProcessor processor;
    restore (processor, hostBlob (acceptedState));
    ASSERT_FLOAT_EQ (valueOf (processor, ids::attack), 77.0f)
        << "the untouched state must itself be accepted";

    // These edits set the instance apart from the accepted document, which has attack 77 and the
    // name "After", so even a partly applied blob shows. They also provide the undo steps that
    // must survive.
    userEdit (processor, ids::attack, 12.0f);
    userEdit (processor, ids::mix, 40.0f);
    setLiveProperty (processor, stateKeys::presetName, "Before");
    processor.uiW = 1000;
    processor.uiH = 700;
    const auto before = valuesOf (processor);

    // All cases run against the same instance and the same snapshot, so damage done by one blob
    // would also show up in the cases after it.
    for (const auto& c : cases)
    {
        restore (processor, c.blob);
        EXPECT_EQ (differences (before, valuesOf (processor)), "") << c.fault;
        EXPECT_EQ (processor.currentPresetName(), "Before") << c.fault;
        EXPECT_EQ (processor.uiW.load(), 1000) << c.fault;
        EXPECT_EQ (processor.uiH.load(), 700) << c.fault;
        EXPECT_TRUE (processor.getUndoManager().canUndo()) << c.fault << ": undo history lost";
    }

    // A null pointer together with a non-zero size: the size alone must not lead to a read.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (differences (before, valuesOf (processor)), "") << "null data";
}

TEST (HostState, TextEndsAtLengthFieldBytesPresentOrFirstZero)
{
    struct Case
    {
        const char* layout;
        juce::MemoryBlock blob;
    };
    const auto size = static_cast<std::uint32_t> (acceptedState.size());
    // Whichever limit comes first ends the text. In the second case the length stops just before
    // bytes that are not valid UTF-8, so reading on would get the blob refused. In the third the
    // length covers the seven extra bytes, one zero, one ff and five of junk, and the zero has to
    // end the text. It is appended as a std::string because a plain literal would end at it.
    const Case cases[] = {
        { "length larger than the bytes present", hostBlob (acceptedState, size + 100, 0x21324356, false) },
        { "bytes past the length are not read", hostBlob (acceptedState + "\xff\xfe<junk", size) },
        { "a zero byte ends the text",
          hostBlob (acceptedState + std::string (1, '\0') + "\xff<junk", size + 7) },
    };

    for (const auto& c : cases)
    {
        TolvoAudioProcessor processor;
        restore (processor, c.blob);
        EXPECT_FLOAT_EQ (valueOf (processor, ids::attack), 77.0f) << c.layout;
        EXPECT_EQ (processor.currentPresetName(), "After") << c.layout;
    }
}

TEST (HostState, LowerCaseRootIsAcceptedAndLiveTreeKeepsStateType)
{
    TolvoAudioProcessor processor;
    restore (processor, hostBlob (R"(<state presetName="Lower"><PARAM id="attack" value="77"/></state>)"));

    EXPECT_FLOAT_EQ (valueOf (processor, ids::attack), 77.0f);
    EXPECT_EQ (processor.currentPresetName(), "Lower");
    // The root's spelling in the blob must not carry over: the live tree keeps its own type, and
    // the next save writes the upper-case tag again.
    EXPECT_EQ (processor.getValueTreeState().state.getType().toString(), "STATE");
    const auto xml = xmlOfBlob (stateOf (processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
}

// Replacing the tree wholesale lets the framework bind a parameter to any child
// carrying its ID, of any type, the last one winning.
TEST (HostState, GarbledChildrenCannotTakeOverAParameter)
{
    TolvoAudioProcessor processor;
    // Each stray child has a value that would show if it were used: 90 for attack from the
    // duplicate, 70 for sustain from the KNOB, 5 for output from the wrong-case ID.
    restore (processor, hostBlob (R"(<STATE>)"
                                  R"(<PARAM id="attack" value="40"/>)"
                                  R"(<PARAM id="attack" value="90"/>)"
                                  R"(<KNOB id="sustain" value="70"/>)"
                                  R"(<PARAM id="Output" value="5"/>)"
                                  R"(<PARAM value="3"/>)"
                                  R"(<PARAM id="future_knob" value="1"/>)"
                                  R"(<PARAM id="mix" value="30"/>)"
                                  R"(</STATE>)"));

    EXPECT_EQ (differences (withSettings (defaultValues(), { { ids::attack, 40.0f }, { ids::mix, 30.0f } }),
                            valuesOf (processor)),
               "")
        << "the first PARAM child counts; other types and wrong-case IDs are not parameters";

    // Each parameter writes into a PARAM child of its own, so changes are saved
    // and undone through it; the foreign children are carried along untouched.
    userEdit (processor, ids::sustain, 25.0f);
    const auto& live = processor.getValueTreeState().state;
    // The blob had no PARAM child for sustain, only the KNOB with its ID. Exactly one must exist
    // now: none would lose the edit on saving, and two would leave it unclear which one counts.
    int sustainChildren = 0;
    for (const auto& child : live)
        if (child.hasType (stateKeys::param) && child.getProperty (stateKeys::id).toString() == ids::sustain)
            ++sustainChildren;
    EXPECT_EQ (sustainChildren, 1);
    EXPECT_FLOAT_EQ (
        static_cast<float> (findParameterChild (live, ids::sustain).getProperty (stateKeys::value)), 25.0f);
    EXPECT_EQ (live.getChildWithName ("KNOB").getProperty (stateKeys::value).toString(), "70");
    EXPECT_EQ (findParameterChild (live, "future_knob").getProperty (stateKeys::value).toString(), "1");

    // Undo returns to sustain's default of 0, not to the 70 that the KNOB carries.
    processor.undoRedo (false);
    EXPECT_FLOAT_EQ (valueOf (processor, ids::sustain), 0.0f);

    const auto xml = xmlOfBlob (stateOf (processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByName ("KNOB"), nullptr) << "unknown children are saved again";
}

// A host state written by this format's first release, kept as bytes.
TEST (HostState, FrozenStateRestoresTheValuesItWasWrittenWith)
{
    juce::MemoryBlock frozen;
    ASSERT_TRUE (testDataFile ("host-state-v1.bin").loadFileAsData (frozen));

    TolvoAudioProcessor processor;
    restore (processor, frozen);

    // The file's values are expected to match everyParameterChanged, so a change to that table
    // makes this test fail although the reader is unchanged.
    EXPECT_EQ (differences (withSettings (defaultValues(), everyParameterChanged), valuesOf (processor)), "");
    EXPECT_EQ (processor.currentPresetName(), "Frozen State");
    EXPECT_EQ (liveProperty (processor, stateKeys::advanced), "1");
    EXPECT_EQ (processor.uiW.load(), 1350);
    EXPECT_EQ (processor.uiH.load(), 900);

    // Writing it again gives the same document.
    const auto again = stateOf (processor);
    const auto frozenXml = xmlOfBlob (frozen);
    const auto againXml = xmlOfBlob (again);
    ASSERT_NE (frozenXml, nullptr);
    ASSERT_NE (againXml, nullptr);
    // The documents are compared as parsed XML, and true means that the order of attributes does
    // not matter. The order of the child elements still does.
    EXPECT_TRUE (againXml->isEquivalentTo (frozenXml.get(), true))
        << "written:\n"
        << againXml->toString().toStdString() << "\nfrozen:\n"
        << frozenXml->toString().toStdString();
}

TEST (HostState, ParameterChildWithoutAValueSavesItsDefaultAndReadsBackAsSaved)
{
    // Whether the parameter held another value before the restore or already
    // held its default, the restored state is complete at once.
    for (const float before : { 5691.0f, 20000.0f })
    {
        TolvoAudioProcessor processor;
        // With 20000 the edit asks for the default itself, so the restore has no value change that
        // could cause the missing attribute to be written. With 5691 it has one.
        userEdit (processor, ids::detLp, before);
        restore (processor,
                 hostBlob (R"(<STATE><PARAM id="det_lp"/><PARAM id="attack" value="11"/></STATE>)"));
        EXPECT_FLOAT_EQ (valueOf (processor, ids::detLp), 20000.0f) << "before " << before;

        const auto saved = stateOf (processor);
        const auto xml = xmlOfBlob (saved);
        ASSERT_NE (xml, nullptr);
        const auto* child = xml->getChildByAttribute (stateKeys::id, ids::detLp);
        ASSERT_NE (child, nullptr);
        // The fallback of -1 keeps a missing attribute from passing as a number that was saved.
        EXPECT_EQ (child->getDoubleAttribute (stateKeys::value, -1.0), 20000.0) << "before " << before;

        restore (processor, saved);
        // Saving, restoring and saving again must give identical bytes, which fails if the first
        // save was still incomplete.
        EXPECT_EQ (bytesOf (stateOf (processor)), bytesOf (saved)) << "before " << before;
    }
}
