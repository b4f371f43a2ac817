// The built VST3 and LV2 plug-ins' editors in the framework's own hosting, on
// the virtual X server the test entry starts: what a host sees of the window
// (its size, how it follows a resize, what is on the screen) and what the
// plug-in keeps of it in the state the host saves.
//
// The screen is read through the X server with the window tool, not with
// createComponentSnapshot: the host's editor only holds an embedded foreign
// window, and a snapshot of it is the host's own flat grey. The plug-in paints
// its own X window with its own copy of the framework.

#include "processor/StateXml.h"
#include "processor/TolvoAudioProcessor.h"
#include "tests/hosting/BuiltPlugins.h"
#include "tests/hosting/TestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

using namespace tolvo;
using testhost::PluginFormat;

namespace tolvo::testhost
{
void PrintTo (PluginFormat format, std::ostream* stream);
} // namespace tolvo::testhost

namespace
{
constexpr int showingTimeoutMs = 10000;

struct Size
{
    int width;
    int height;
};

// What the window tool saw of a window, or of an area of it.
struct Shot
{
    int exitCode = -1;
    juce::String output;
    // Painted, and alike in two shots in a row.
    bool settled = false;

    bool painted() const { return exitCode == 0; }
    juce::String checksum() const { return output.fromFirstOccurrenceOf ("checksum ", false, false).trim(); }
};

// Copies of the screenshots go to this folder when it is set, for people to
// look at; otherwise they stay in the temporary home.
juce::File shotFolder()
{
    const auto kept = juce::SystemStats::getEnvironmentVariable ("TOLVO_DESKTOP_SHOTS", {});
    auto folder = kept.isNotEmpty()
                      ? juce::File (kept)
                      : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("shots");
    folder.createDirectory();
    return folder;
}

Shot shoot (juce::Component& window, const juce::String& name, std::optional<juce::Rectangle<int>> area = {})
{
    Shot shot;
    auto* peer = window.getPeer();
    if (peer == nullptr)
    {
        shot.output = "the window is not on the desktop";
        return shot;
    }

    juce::StringArray arguments{ TOLVO_WINDOW_TOOL, "shot",
                                 juce::String (
                                     reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle())),
                                 shotFolder().getChildFile (name + ".png").getFullPathName() };
    if (area)
        for (const int value : { area->getX(), area->getY(), area->getWidth(), area->getHeight() })
            arguments.add (juce::String (value));

    juce::ChildProcess tool;
    if (!tool.start (arguments))
    {
        shot.output = "cannot start " + arguments[0];
        return shot;
    }
    shot.output = tool.readAllProcessOutput();
    shot.exitCode = tool.waitForProcessToFinish (10000) ? static_cast<int> (tool.getExitCode()) : -1;
    return shot;
}

// The plug-in paints its window on its own schedule, and a shot can catch it
// with a first few pixels on a black window. So shots are taken, with the
// host's message loop running, until two in a row are painted and alike, or
// the time is up. The loop runs for a while between shots: the framework's LV2
// host drives the plug-in's interface from its message loop, and one shot
// after another would leave it no time to paint.
Shot shootWhenSettled (juce::Component& window, const juce::String& name,
                       std::optional<juce::Rectangle<int>> area = {})
{
    constexpr juce::uint32 shotIntervalMs = 100;
    Shot shot;
    auto nextShot = juce::Time::getMillisecondCounter();
    testhost::dispatchMessagesUntil (
        [&]
        {
            if (juce::Time::getMillisecondCounter() < nextShot)
                return false;
            const auto previous = shot;
            shot = shoot (window, name, area);
            shot.settled = shot.painted() && previous.painted() && shot.checksum() == previous.checksum();
            nextShot = juce::Time::getMillisecondCounter() + shotIntervalMs;
            return shot.settled;
        },
        showingTimeoutMs);
    return shot;
}

::testing::AssertionResult stateRemembersSize (PluginFormat format, juce::AudioPluginInstance& instance,
                                               Size expected)
{
    const auto state = testhost::pluginState (format, instance);
    if (state == nullptr)
        return ::testing::AssertionFailure() << "no plug-in state in what the host saved";
    if (!state->hasTagName (TolvoAudioProcessor::stateType))
        return ::testing::AssertionFailure() << "the state's root is " << state->getTagName();
    const auto width = state->getStringAttribute (stateKeys::uiW);
    const auto height = state->getStringAttribute (stateKeys::uiH);
    if (width != juce::String (expected.width) || height != juce::String (expected.height))
        return ::testing::AssertionFailure()
               << "the state says " << stateKeys::uiW << "=\"" << width << "\" " << stateKeys::uiH << "=\""
               << height << "\", not " << expected.width << " x " << expected.height;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult hasSize (const juce::Component& window, Size expected)
{
    if (window.getWidth() == expected.width && window.getHeight() == expected.height)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the host's editor is " << window.getWidth() << " x " << window.getHeight() << ", not "
           << expected.width << " x " << expected.height;
}

// The size each host ends at when asked for a window larger than the editor's
// limits. The framework's VST3 host asks the plug-in to check the size and
// takes its answer. Its LV2 host keeps the size it was asked for: the
// framework's LV2 wrapper fits the editor to its limits inside that window
// (black beyond it) and does not tell the host.
Size hostSizeAfterAskingFor3000By2000 (PluginFormat format)
{
    return format == PluginFormat::vst3 ? Size{ 1800, 1200 } : Size{ 3000, 2000 };
}

// The framework's LV2 host often leaves the plug-in's newly opened editor
// unpainted: the plug-in's window was painted only while it was one pixel
// large, and stays black beyond that pixel until something else (a resize)
// makes it paint. Its VST3 host, and jalv with the same LV2 bundle
// (jalv_gtk_editor.sh), paint it on opening. So the painting of a window just
// opened is checked under VST3, and under both formats after a host resize.

class HostedEditor : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        auto loaded = testhost::loadPlugin (GetParam(), testhost::builtPlugin (GetParam()), 48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        instance = std::move (loaded.instance);
    }

    void TearDown() override
    {
        // A host deletes the editor before the plug-in it belongs to.
        editor.reset();
        instance.reset();
    }

    // Opens the editor as a host does and puts it on the screen at the
    // top left corner, where even the largest size fits on the display.
    ::testing::AssertionResult openOnDesktop()
    {
        if (!instance->hasEditor())
            return ::testing::AssertionFailure() << "the plug-in says it has no editor";
        editor.reset (instance->createEditorIfNeeded());
        if (editor == nullptr)
            return ::testing::AssertionFailure() << "the host made no editor";
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        if (!testhost::dispatchMessagesUntil ([this] { return editor->isShowing(); }, showingTimeoutMs))
            return ::testing::AssertionFailure() << "the editor never showed";
        return ::testing::AssertionSuccess();
    }

    juce::String shotName (const char* what) const
    {
        return "hosted-" + juce::String (testhost::formatName (GetParam())).toLowerCase() + "-" + what;
    }

    // Resizes the host's window as a person dragging its corner does, then
    // waits until the host's editor has settled on a size.
    void resizeAsTheHost (Size requested)
    {
        editor->setSize (requested.width, requested.height);
        auto last = editor->getBounds();
        int steady = 0;
        testhost::dispatchMessagesUntil (
            [&]
            {
                steady = editor->getBounds() == last ? steady + 1 : 0;
                last = editor->getBounds();
                return steady > 20;
            },
            showingTimeoutMs);
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_P (HostedEditor, OpensAnEditorOfNineHundredBySixHundredOnTheScreen)
{
    ASSERT_TRUE (openOnDesktop());
    EXPECT_TRUE (hasSize (*editor, { 900, 600 }));
    if (GetParam() == PluginFormat::vst3)
    {
        const auto shot = shootWhenSettled (*editor, shotName ("900x600"));
        EXPECT_TRUE (shot.settled) << "the window on the screen:\n" << shot.output;
    }
}

TEST_P (HostedEditor, FollowsAHostResizeOnTheScreenAndSavesTheNewSize)
{
    ASSERT_TRUE (openOnDesktop());

    resizeAsTheHost ({ 1350, 900 });
    EXPECT_TRUE (hasSize (*editor, { 1350, 900 }));

    // The whole window, and in particular the area the resize added: that
    // shows one flat colour unless the plug-in's own window grew with the
    // host's.
    const auto whole = shootWhenSettled (*editor, shotName ("1350x900"));
    EXPECT_TRUE (whole.settled) << "the window after the resize:\n" << whole.output;
    const auto grown =
        shootWhenSettled (*editor, shotName ("1350x900-new-area"), juce::Rectangle{ 900, 600, 450, 300 });
    EXPECT_TRUE (grown.settled) << "the area the resize added:\n" << grown.output;

    EXPECT_TRUE (stateRemembersSize (GetParam(), *instance, { 1350, 900 }));
}

TEST_P (HostedEditor, KeepsToTheLargestSizeWhenTheHostAsksForMore)
{
    ASSERT_TRUE (openOnDesktop());

    resizeAsTheHost ({ 3000, 2000 });
    EXPECT_TRUE (hasSize (*editor, hostSizeAfterAskingFor3000By2000 (GetParam())));

    // The display is 1920 x 1200: the largest editor fits, a larger window does not.
    const auto shot =
        shootWhenSettled (*editor, shotName ("asked-3000x2000"), juce::Rectangle{ 0, 0, 1800, 1200 });
    EXPECT_TRUE (shot.settled) << shot.output;

    EXPECT_TRUE (stateRemembersSize (GetParam(), *instance, { 1800, 1200 }));
}

TEST_P (HostedEditor, ClosesAndReopensWithoutHarmToThePlugin)
{
    ASSERT_TRUE (openOnDesktop());
    resizeAsTheHost ({ 1200, 800 });
    ASSERT_TRUE (hasSize (*editor, { 1200, 800 }));

    // Deleting the editor, as a host does when its window closes, must leave
    // the plug-in whole: a second editor opens at the remembered size, follows
    // a resize and paints, and the plug-in still processes and saves its
    // state.
    editor.reset();
    ASSERT_TRUE (openOnDesktop());
    EXPECT_TRUE (hasSize (*editor, { 1200, 800 }));
    resizeAsTheHost ({ 1050, 700 });
    EXPECT_TRUE (hasSize (*editor, { 1050, 700 }));
    const auto reopened = shootWhenSettled (*editor, shotName ("reopened"));
    EXPECT_TRUE (reopened.settled) << reopened.output;
    editor.reset();

    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    testhost::processInBlocks (*instance, buffer, 512);
    EXPECT_TRUE (stateRemembersSize (GetParam(), *instance, { 1050, 700 }));

    instance.reset();
    // What the plug-in posted to the message loop while closing is delivered
    // after it has gone.
    testhost::dispatchMessagesUntil ([] { return false; }, 200);
}

INSTANTIATE_TEST_SUITE_P (BuiltPlugins, HostedEditor,
                          ::testing::Values (PluginFormat::vst3, PluginFormat::lv2),
                          [] (const auto& info) { return std::string (testhost::formatName (info.param)); });
