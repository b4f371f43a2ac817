// The processor's embedded view as the plug-in wrapper finds it, and what its
// controls do to the parameters: every change is a host-notified gesture and
// its own undo step, as with the plug-in window's controls.

#include "fam/ReaperVista.h"
#include "StateTestSupport.h"
#include "processor/ReaperEmbed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvo;
using namespace tolvo::test;

namespace
{
using namespace reaper;

constexpr Steinberg::TPtrInt handledAndRedraw = 0x1000001;

// What a host hears from the processor, in order: "begin attack",
// "attack=0.6", "end attack".
class HostEar : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value) override
    {
        // The value is the normalised one, from 0 to 1, written with three decimals: 0.55 becomes
        // "0.550". The fixed number of digits lets the tests compare text without float noise.
        heard.push_back (idOf (processor, index) + "=" + juce::String (value, 3).toStdString());
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override
    {
        heard.push_back ("begin " + idOf (processor, index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override
    {
        heard.push_back ("end " + idOf (processor, index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::string> heard;

private:
    static std::string idOf (juce::AudioProcessor* processor, int index)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[index]);
        return parameter->getParameterID().toStdString();
    }
};

class ReaperVistaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The view belongs to the processor and this pointer only borrows it. A failed assertion
        // here ends SetUp, and the test body is then not run with a null view.
        view = dynamic_cast<fam::ReaperVista*> (processor.getVST3ClientExtensions());
        ASSERT_NE (view, nullptr);
        // Replaces the query for the real shift key, so that a key held down while the tests run
        // cannot change what a drag does.
        view->shiftIsDown = [] { return false; };
        processor.addListener (&ear);
    }

    // The ear is declared after the processor and so is destroyed first; the processor must not be
    // left holding a pointer to it.
    void TearDown() override { processor.removeListener (&ear); }

    // Plays the host for one message. The draw info lives on this stack frame and its address
    // travels as an integer, so it is valid only during the call. The reply is taken before the
    // flush and returned after it.
    Steinberg::TPtrInt mouse (int message, juce::Point<float> at, int wheel = 0)
    {
        REAPER_FXEMBED_DrawInfo info{};
        info.width = 300;
        info.height = 100;
        info.mouse_x = juce::roundToInt (at.x);
        info.mouse_y = juce::roundToInt (at.y);
        info.mousewheel_amt = wheel;
        const auto result = view->embedMessage (message, 0, reinterpret_cast<Steinberg::TPtrInt> (&info));
        // The value-tree state's timer writes changes into the tree, where the
        // undo manager records them.
        flushParameterValues (processor.getValueTreeState());
        return result;
    }

    static juce::Point<float> dialOf (int card)
    {
        // The size must equal the width and height that mouse() sends, or the point could miss the
        // dial. Cards 0, 1 and 2 are attack, sustain and mix in these tests.
        return ReaperEmbed::layoutFor ({ 300.0f, 100.0f })
            .cards[static_cast<std::size_t> (card)]
            .dial.getCentre();
    }

    TolvoAudioProcessor processor;
    fam::ReaperVista* view = nullptr;
    HostEar ear;
};

TEST_F (ReaperVistaTest, TheProcessorKeepsOneViewAndOffersOnlyItsEmbeddingInterface)
{
    EXPECT_EQ (processor.getVST3ClientExtensions(), view) << "created once, kept";

    // The wrapper reaches the view through the processor itself.
    auto& extensions = static_cast<juce::VST3ClientExtensions&> (processor);
    EXPECT_TRUE (extensions.getPluginHasMainInput());

    // Starts as a non-null pointer, so that a refused query has to clear it to pass.
    void* found = reinterpret_cast<void*> (1);
    EXPECT_EQ (extensions.queryIAudioProcessor (IReaperUIEmbedInterface::iid, &found), -1);
    EXPECT_EQ (found, nullptr);

    found = reinterpret_cast<void*> (1);
    EXPECT_EQ (extensions.queryIEditController (IReaperHostApplication::iid, &found),
               Steinberg::kNoInterface);
    EXPECT_EQ (found, nullptr);

    ASSERT_EQ (extensions.queryIEditController (IReaperUIEmbedInterface::iid, &found), Steinberg::kResultOk);
    EXPECT_EQ (found, static_cast<IReaperUIEmbedInterface*> (&view->embeddedUI()));
    // The count goes from 1 to 2 in the query, then to 1, 0 and 0 again; the closing addRef gives
    // the view back its own reference.
    EXPECT_EQ (view->embeddedUI().release(), 1u) << "the query counted a reference; the view keeps its own";
    EXPECT_EQ (view->embeddedUI().release(), 0u);
    EXPECT_EQ (view->embeddedUI().release(), 0u) << "an extra release neither wraps round nor deletes";
    view->embeddedUI().addRef();
}

TEST_F (ReaperVistaTest, EveryChangeIsAHostGestureAndItsOwnUndoStep)
{
    const auto attack = dialOf (0);
    ASSERT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDOWN, attack), handledAndRedraw);
    mouse (REAPER_FXEMBED_WM_MOUSEMOVE, attack - juce::Point<float> (0, 10));
    mouse (REAPER_FXEMBED_WM_MOUSEMOVE, attack - juce::Point<float> (0, 20));
    // The release is sent from the point of the press, yet 0.600 stays the last value: moves set
    // the value, the release only ends the gesture. Ten pixels upward add 0.05, so 0.5 becomes
    // 0.55 and then 0.6, which is 20 in the parameter's own units.
    ASSERT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONUP, attack), handledAndRedraw);
    EXPECT_EQ (ear.heard,
               (std::vector<std::string>{ "begin attack", "attack=0.550", "attack=0.600", "end attack" }));
    EXPECT_FLOAT_EQ (valueOf (processor, ids::attack), 20.0f);

    ear.heard.clear();
    ASSERT_EQ (mouse (REAPER_FXEMBED_WM_MOUSEWHEEL, dialOf (2), -120 * 5), handledAndRedraw);
    EXPECT_EQ (ear.heard, (std::vector<std::string>{ "begin mix", "mix=0.950", "end mix" }));

    ear.heard.clear();
    ASSERT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDBLCLK, attack), handledAndRedraw);
    EXPECT_EQ (ear.heard, (std::vector<std::string>{ "begin attack", "attack=0.500", "end attack" }));

    // Three steps back, one at a time: the double click, the wheel, the drag.
    processor.undoRedo (false);
    EXPECT_FLOAT_EQ (valueOf (processor, ids::attack), 20.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, ids::mix), 95.0f);
    processor.undoRedo (false);
    EXPECT_FLOAT_EQ (valueOf (processor, ids::mix), 100.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, ids::attack), 20.0f);
    processor.undoRedo (false);
    EXPECT_FLOAT_EQ (valueOf (processor, ids::attack), 0.0f) << "the whole drag is one step";
}

TEST_F (ReaperVistaTest, ANewPressEndsTheDragBeforeIt)
{
    ASSERT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDOWN, dialOf (0)), handledAndRedraw);
    // No button-up comes between the presses, so the view itself has to close the first gesture
    // before it opens the second. Neither press moves a dial, hence no value in the list.
    ASSERT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDOWN, dialOf (1)), handledAndRedraw);
    EXPECT_EQ (ear.heard, (std::vector<std::string>{ "begin attack", "end attack", "begin sustain" }));
    EXPECT_EQ (view->draggedParameter(), &parameterOf (processor, ids::sustain));
}

} // namespace
