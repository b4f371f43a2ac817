// The embedded view as REAPER reaches it: the built VST3 module is loaded the
// way a VST3 host loads it, its component and edit controller are initialised
// with a host context that also offers REAPER's host interface, and the
// controller's embedding interface is driven with REAPER's messages. The host
// functions work on a fake track whose effects the tests choose.

#include "fam/ReaperEmbedInterface.h"
#include "processor/ReaperEmbed.h"
#include "tests/hosting/BuiltPlugins.h"
#include "tests/hosting/RawVst3Plugin.h"
#include "tests/support/HostBitmap.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace reaper;

// Both parts of the result are compared at once: a message that is handled but asks for no redraw,
// or the reverse, fails the check.
constexpr TPtrInt handledAndRedraw = 0x1000001;

// The track the host functions describe. They are plain function pointers, so
// they find the track through this one instance.
struct FakeTrack
{
    std::vector<std::string> effects;
    std::vector<std::string> inputEffects;
    bool identsFail = false;
    std::vector<std::pair<int, int>> shown; // (index, show flag) of each TrackFX_Show
    int identsRead = 0;
};

FakeTrack track;
// The handle is just the address of `track`, cast to the opaque type. The fakes compare it and do
// not read through it; a call with another handle gets -1, false or no effect.
MediaTrack* const trackHandle = reinterpret_cast<MediaTrack*> (&track);

int fxCount (MediaTrack* t)
{
    return t == trackHandle ? static_cast<int> (track.effects.size()) : -1;
}

int fxRecCount (MediaTrack* t)
{
    return t == trackHandle ? static_cast<int> (track.inputEffects.size()) : -1;
}

bool fxNamedConfigParm (MediaTrack* t, int fx, const char* name, char* out, int size)
{
    ++track.identsRead;
    // A size of zero or less is refused before `size - 1` is cast to an unsigned count further
    // down, where it would become huge.
    if (t != trackHandle || track.identsFail || std::strcmp (name, "fx_ident") != 0 || size <= 0)
        return false;
    // Input effects share the index space of the normal ones, moved up by the offset: with an
    // offset of 0x1000000, index 0x1000000 is the first input effect. A negative index turns into
    // a huge unsigned one and fails the bounds check.
    const bool input = fx >= inputEffectIndexOffset;
    const auto& list = input ? track.inputEffects : track.effects;
    const auto index = static_cast<std::size_t> (input ? fx - inputEffectIndexOffset : fx);
    if (index >= list.size())
        return false;
    std::strncpy (out, list[index].c_str(), static_cast<std::size_t> (size - 1));
    return true;
}

void fxShow (MediaTrack* t, int index, int flag)
{
    if (t == trackHandle)
        track.shown.emplace_back (index, flag);
}

// A host context as REAPER offers it: the VST3 host application and REAPER's
// own host interface on one object.
class FakeHost : public tolvo::testhost::HostApplication, public IReaperHostApplication
{
public:
    FakeHost() : HostApplication (u"Embedding test host") {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        // With `offersReaper` off, the query falls through to the base class, which answers
        // REAPER's interface with kNoInterface like a plain VST3 host.
        if (offersReaper && std::memcmp (iid, IReaperHostApplication::iid, sizeof (TUID)) == 0)
        {
            *object = static_cast<IReaperHostApplication*> (this);
            return kResultOk;
        }
        return HostApplication::queryInterface (iid, object);
    }
    // Both bases bring their own `addRef` and `release`, so they are overridden here once for
    // both. The host is a member of the fixture and is not freed by a count.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    void* PLUGIN_API getReaperApi (const char* name) override
    {
        const std::string function (name);
        // Checked before the known names, so a test can withhold one function and leave the others
        // in place.
        if (function == missingFunction)
            return nullptr;
        if (function == "TrackFX_GetCount")
            return reinterpret_cast<void*> (&fxCount);
        if (function == "TrackFX_GetRecCount")
            return reinterpret_cast<void*> (&fxRecCount);
        if (function == "TrackFX_GetNamedConfigParm")
            return reinterpret_cast<void*> (&fxNamedConfigParm);
        if (function == "TrackFX_Show")
            return reinterpret_cast<void*> (&fxShow);
        return nullptr;
    }
    void* PLUGIN_API getReaperParent (uint32 kind) override
    {
        return kind == trackParentKind && hasTrack ? trackHandle : nullptr;
    }
    void* PLUGIN_API reaperExtended (uint32, void*, void*, void*) override { return nullptr; }

    bool offersReaper = true;
    bool hasTrack = true;
    std::string missingFunction;
};

using FakeBitmap = tolvo::testsupport::HostBitmap;

// The output side of a process call, where a VST3 plug-in reports parameter
// changes the host did not make.
class ValueQueue : public Vst::IParamValueQueue
{
public:
    explicit ValueQueue (Vst::ParamID parameter) : id (parameter) {}
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        // `addPoint` drops the sample offset, so each point is read back at offset 0. A wrong
        // index throws from `at` instead of reading past the end.
        offset = 0;
        value = points.at (static_cast<std::size_t> (index));
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue value, int32& index) override
    {
        index = static_cast<int32> (points.size());
        points.push_back (value);
        return kResultOk;
    }

    Vst::ParamID id;
    std::vector<double> points;
};

class Changes : public Vst::IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return &queues.at (static_cast<std::size_t> (index));
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // Each call makes a new queue, even for an id that already has one; `reportedChanges` then
        // lets the later queue win.
        index = static_cast<int32> (queues.size());
        return &queues.emplace_back (id);
    }

    // A deque, because the plug-in may hold pointers returned by `addParameterData` while more
    // queues are added: growing at the end does not move the elements, as a vector would.
    std::deque<ValueQueue> queues;
};

using tolvo::testhost::queried;

// The plug-in's VST3 module, loaded, with one component and its controller
// initialised and connected as a host connects them.
class ReaperEmbedHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // `track` is global and would carry effects and calls over from an earlier test in the
        // same process.
        track = {};
        ASSERT_EQ (plugin.open (TOLVO_VST3_BINARY, static_cast<Vst::IHostApplication*> (&host)), "");
        // A failed ASSERT in the helper returns from the helper alone, so `embed` is checked again
        // here to stop the test.
        openController();
        ASSERT_NE (embed, nullptr) << "the controller must offer the embedding interface";
    }

    // A controller as a host makes one for the component: initialised with
    // the host context, connected, and asked for the embedding interface.
    void openController()
    {
        ASSERT_EQ (plugin.openController (static_cast<Vst::IHostApplication*> (&host)), "");
        embed = queried<IReaperUIEmbedInterface> (plugin.controller, IReaperUIEmbedInterface::iid);
        if (embed != nullptr)
        {
            ASSERT_EQ (send (REAPER_FXEMBED_WM_CREATE), 0);
        }
    }

    void closeController()
    {
        // `embed` is null when the setup failed early. The interface is released before the
        // controller it was queried from is terminated.
        if (embed != nullptr)
        {
            send (REAPER_FXEMBED_WM_DESTROY);
            std::exchange (embed, nullptr)->release();
        }
        plugin.closeController();
    }

    void TearDown() override
    {
        closeController();
        plugin.close();
    }

    TPtrInt send (int message, const void* parm2 = nullptr, const void* parm3 = nullptr)
    {
        // The protocol passes its pointers as integers: the bitmap as the second parameter, and
        // the draw info or the size hints as the third.
        return embed->embed_message (message, reinterpret_cast<TPtrInt> (parm2),
                                     reinterpret_cast<TPtrInt> (parm3));
    }

    TPtrInt paint (FakeBitmap& bitmap, bool optional = false)
    {
        REAPER_FXEMBED_DrawInfo info{};
        info.width = bitmap.width;
        info.height = bitmap.height;
        info.flags = optional ? REAPER_FXEMBED_DRAWINFO_FLAG_PAINT_OPTIONAL : 0;
        return send (REAPER_FXEMBED_WM_PAINT, &bitmap, &info);
    }

    TPtrInt mouse (int message, juce::Point<float> at, int wheel = 0, int width = 300, int height = 100)
    {
        REAPER_FXEMBED_DrawInfo info{};
        // The size must be that of the view the position was worked out for; the defaults fit
        // `paintAt300x100`.
        info.width = width;
        info.height = height;
        info.mouse_x = juce::roundToInt (at.x);
        info.mouse_y = juce::roundToInt (at.y);
        info.mousewheel_amt = wheel;
        return send (message, nullptr, &info);
    }

    // The values the plug-in reports to the host at the next process call.
    std::map<Vst::ParamID, double> reportedChanges()
    {
        // Tests also call this and ignore the result, so that news from earlier steps is out of
        // the way before the step they check.
        Changes changes;
        // Zeroed process data means no samples and no buses, and the null input changes tell the
        // plug-in of no host edits.
        Vst::ProcessData data{};
        data.outputParameterChanges = &changes;
        plugin.processor->process (data); // no audio: the host only collects parameter news
        std::map<Vst::ParamID, double> values;
        for (const auto& queue : changes.queues)
            if (!queue.points.empty())
                values[queue.id] = queue.points.back();
        return values;
    }

    double reported (const std::map<Vst::ParamID, double>& changes, const char* title)
    {
        // An unknown title throws from `at`. A parameter that was not reported gives NaN, which
        // fails any EXPECT_NEAR, so silence cannot pass for a value of 0.
        const auto found = changes.find (plugin.parameterIds.at (title));
        return found == changes.end() ? std::nan ("") : found->second;
    }

    // Where a card's control is, in bitmap pixels, for a view of that size.
    static juce::Point<float> controlCentre (int card, float width = 300, float height = 100,
                                             float scale = 1.0f)
    {
        // The layout works in logical units. A 450 x 150 bitmap at scale 1.5 is laid out as 300 x
        // 100, and the centre found there is multiplied by 1.5 to get back to pixels.
        const auto layout = tolvo::ReaperEmbed::layoutFor ({ width / scale, height / scale });
        return layout.cards[static_cast<std::size_t> (card)].dial.getCentre() * scale;
    }

    void paintAt300x100()
    {
        FakeBitmap bitmap (300, 100, 300, false, 0);
        ASSERT_EQ (paint (bitmap), 1);
    }

    // Declared before `plugin`, so it is destroyed after it: the plug-in may use its host context
    // until it is closed.
    FakeHost host;
    tolvo::testhost::RawVst3Plugin plugin;
    IReaperUIEmbedInterface* embed = nullptr;
};

constexpr int attackCard = 0, sustainCard = 1, mixCard = 2;

TEST_F (ReaperEmbedHost, TheControllerAnswersTheProtocolsQueriesAndSizeHints)
{
    EXPECT_EQ (send (REAPER_FXEMBED_WM_IS_SUPPORTED), 1);
    EXPECT_EQ (send (0x7777), 0) << "unknown messages are not handled";
    EXPECT_EQ (send (REAPER_FXEMBED_WM_SETCURSOR), 0);

    REAPER_FXEMBED_SizeHints hints{};
    EXPECT_EQ (send (REAPER_FXEMBED_WM_GETMINMAXINFO, nullptr, &hints), 1);
    // Aspects are width to height in 16.16 fixed point: 0x30000 / 0x10000 is 3, the ratio of the
    // 300 x 100 design, and 0x8000 is 0.5, twice as high as wide.
    EXPECT_EQ (hints.preferred_aspect, 0x30000);
    EXPECT_EQ (hints.minimum_aspect, 0x8000);
    EXPECT_EQ (hints.min_width, 40);
    EXPECT_EQ (hints.min_height, 20);
    EXPECT_EQ (hints.max_width, 400);
    EXPECT_EQ (hints.max_height, 200);
    EXPECT_EQ (send (REAPER_FXEMBED_WM_GETMINMAXINFO), 0) << "without the structure";

    // The interface hands itself out again, and nothing else.
    EXPECT_NE (queried<FUnknown> (embed, FUnknown_iid), nullptr);
    EXPECT_EQ (queried<FUnknown> (embed, Vst::IComponent_iid), nullptr);
    embed->release();
    EXPECT_EQ (queried<FUnknown> (plugin.controller, IReaperHostApplication::iid), nullptr)
        << "the controller offers only the embedding interface of REAPER's";
}

TEST_F (ReaperEmbedHost, CreateAndDestroyAreCountedAndTheLastDestroyEndsADrag)
{
    // SetUp created one embedding; a second one, as with a mixer and a track panel.
    EXPECT_EQ (send (REAPER_FXEMBED_WM_CREATE), 0);
    paintAt300x100();
    reportedChanges();
    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDOWN, controlCentre (attackCard)), handledAndRedraw);

    EXPECT_EQ (send (REAPER_FXEMBED_WM_DESTROY), 0);
    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_MOUSEMOVE, controlCentre (attackCard) - juce::Point<float> (0, 20)),
               handledAndRedraw)
        << "one embedding is left, so the drag goes on";
    EXPECT_EQ (send (REAPER_FXEMBED_WM_DESTROY), 0);
    // Twenty pixels beyond the last move, so the 0 cannot come from a pointer that stood still.
    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_MOUSEMOVE, controlCentre (attackCard) - juce::Point<float> (0, 40)),
               0)
        << "the last destroy ends the drag";
    EXPECT_EQ (send (REAPER_FXEMBED_WM_DESTROY), 0) << "an extra destroy is harmless";
    EXPECT_EQ (send (REAPER_FXEMBED_WM_CREATE), 0); // for TearDown's destroy
}

TEST_F (ReaperEmbedHost, PaintsFillTheBitmapRowsAndNothingBeyondTheWidth)
{
    struct Case
    {
        int width, height, rowSpan;
        int advisory;
    };
    // The spare pixels at the end of a row go from 0 (300 in 300) to 56 (200 in 256), so both
    // packed and padded rows are covered.
    for (const Case c : { Case{ 300, 100, 300, 0 }, Case{ 300, 100, 320, 0 }, Case{ 450, 150, 467, 384 },
                          Case{ 200, 30, 256, 192 }, Case{ 60, 20, 61, 0 } })
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height << ", row span " << c.rowSpan
                                         << ", advisory scaling " << c.advisory);
        FakeBitmap down (c.width, c.height, c.rowSpan, false, c.advisory);
        FakeBitmap up (c.width, c.height, c.rowSpan, true, c.advisory);
        ASSERT_EQ (paint (down), 1);
        ASSERT_EQ (paint (up), 1);

        // Counted over the whole bitmap and checked once, so a broken paint gives three numbers
        // and not one failure per pixel.
        int beyondWidthTouched = 0, rowsDiffering = 0, transparent = 0;
        for (int y = 0; y < c.height; ++y)
        {
            for (int x = c.width; x < c.rowSpan; ++x)
                beyondWidthTouched +=
                    down.at (x, y) != FakeBitmap::untouched || up.at (x, y) != FakeBitmap::untouched;
            for (int x = 0; x < c.width; ++x)
            {
                // Row y of the one is compared with its mirror in the other: at height 100, row 0
                // with row 99.
                rowsDiffering += down.at (x, y) != up.at (x, c.height - 1 - y);
                transparent += (down.at (x, y) >> 24) != 0xff;
            }
        }
        EXPECT_EQ (beyondWidthTouched, 0) << "pixels between the width and the row span are the host's";
        EXPECT_EQ (rowsDiffering, 0) << "a bottom-up bitmap gets the same rows in reverse order";
        EXPECT_EQ (transparent, 0) << "the view is opaque";
        std::set<unsigned int> colours (down.pixels.begin(), down.pixels.end());
        EXPECT_GE (colours.size(), 4u) << "the frame, the background and the controls are drawn";
    }
}

TEST_F (ReaperEmbedHost, TheAdvisoryScalingSetsTheLogicalSizeAndNeverShrinksTheView)
{
    // At 150 % a 450 x 150 bitmap holds the 300 x 100 design: its controls sit
    // at 1.5 times their logical places. At 75 % or unscaled, pixels are
    // logical units.
    struct Case
    {
        int advisory;
        float scale;
    };
    // The advisory value counts in 256ths: 384 / 256 is 1.5. 192 / 256 would be 0.75, but the
    // scale does not go below 1, and zero or negative values mean unscaled.
    for (const Case c : { Case{ 384, 1.5f }, Case{ 192, 1.0f }, Case{ 0, 1.0f }, Case{ -256, 1.0f } })
    {
        SCOPED_TRACE (testing::Message() << "advisory " << c.advisory);
        const int width = 450, height = 150;
        FakeBitmap bitmap (width, height, width, false, c.advisory);
        // The mouse messages below carry no scaling, so the view has to use the one from this
        // paint.
        ASSERT_EQ (paint (bitmap), 1);
        reportedChanges();

        const auto centre = controlCentre (mixCard, width, height, c.scale);
        // At advisory 384 the move is 40 * 1.5 = 60 bitmap pixels, which the view turns back into
        // 40 logical ones: 40 * 0.005 = 0.2, and 1.0 - 0.2 = 0.8.
        ASSERT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDOWN, centre, 0, width, height), handledAndRedraw);
        // 40 logical pixels down: -0.2 on MIX, from its default of 100 %.
        EXPECT_EQ (mouse (REAPER_FXEMBED_WM_MOUSEMOVE, centre + juce::Point<float> (0, 40.0f * c.scale), 0,
                          width, height),
                   handledAndRedraw);
        // The release comes at the starting point, yet the value stays at 0.8: the position of a
        // button-up does not move the control.
        EXPECT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONUP, centre, 0, width, height), handledAndRedraw);
        EXPECT_NEAR (reported (reportedChanges(), "Mix"), 0.8, 1e-6);

        // Back to the default for the next case.
        mouse (REAPER_FXEMBED_WM_LBUTTONDBLCLK, centre, 0, width, height);
        reportedChanges();
    }
}

TEST_F (ReaperEmbedHost, AnOptionalPaintRedrawsOnlyWhatChanged)
{
    FakeBitmap bitmap (300, 100, 304, false, 0);
    ASSERT_EQ (paint (bitmap), 1);
    // With the bitmap back in its untouched state, a draw that should not happen would show in the
    // pixel checked below.
    bitmap.reset();
    EXPECT_EQ (paint (bitmap, true), 0) << "nothing changed";
    EXPECT_EQ (bitmap.at (150, 50), FakeBitmap::untouched)
        << "an optional paint without changes leaves the bitmap";

    EXPECT_EQ (paint (bitmap), 1) << "a mandatory paint always draws";
    EXPECT_NE (bitmap.at (150, 50), FakeBitmap::untouched);

    // A change the picture shows (0.1 % of ATTACK is below its resolution).
    const auto attack = controlCentre (attackCard);
    ASSERT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDOWN, attack), handledAndRedraw);
    EXPECT_EQ (paint (bitmap, true), 1) << "the drag's start shows";
    EXPECT_EQ (paint (bitmap, true), 0);
    mouse (REAPER_FXEMBED_WM_MOUSEMOVE, attack - juce::Point<float> (0, 10));
    EXPECT_EQ (paint (bitmap, true), 1) << "a new value shows";
    mouse (REAPER_FXEMBED_WM_LBUTTONUP, attack);
    EXPECT_EQ (paint (bitmap, true), 1) << "the drag's end shows";

    // No drag is running and no value has changed since the last paint, so the new size is the
    // sole cause of a draw.
    FakeBitmap larger (330, 110, 330, false, 0);
    EXPECT_EQ (paint (larger, true), 1) << "a new size draws";
}

TEST_F (ReaperEmbedHost, DraggingMovesTheValueAndShiftMakesItFinerWithoutAJump)
{
    paintAt300x100();
    reportedChanges();
    const auto attack = controlCentre (attackCard);

    ASSERT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDOWN, attack), handledAndRedraw);
    ASSERT_EQ (mouse (REAPER_FXEMBED_WM_MOUSEMOVE, attack - juce::Point<float> (0, 40)), handledAndRedraw);
    EXPECT_NEAR (reported (reportedChanges(), "Attack"), 0.5 + 40 * 0.005, 1e-6) << "0.005 per pixel upward";

    // Shift held in the middle of the drag: the drag goes on from where it is
    // at a tenth of the rate.
    ASSERT_EQ (std::system ("xdotool keydown shift"), 0);
    // Same point as the last move: the rate changes and the value must not. Had the whole drag
    // been recomputed at the finer rate, it would read 0.5 + 40 * 0.0005 = 0.52.
    mouse (REAPER_FXEMBED_WM_MOUSEMOVE, attack - juce::Point<float> (0, 40));
    EXPECT_NEAR (reported (reportedChanges(), "Attack"), 0.7, 1e-6) << "no jump when shift goes down";
    mouse (REAPER_FXEMBED_WM_MOUSEMOVE, attack - juce::Point<float> (0, 140));
    const auto fine = reported (reportedChanges(), "Attack");
    ASSERT_EQ (std::system ("xdotool keyup shift"), 0);
    EXPECT_NEAR (fine, 0.7 + 100 * 0.0005, 1e-6) << "0.0005 per pixel with shift";

    // The pointer goes back 140 pixels in this message, yet the value holds: the first move after
    // shift changes starts the drag afresh from the new point and the current value. At 0.005 per
    // pixel those 140 would have taken off 0.7.
    mouse (REAPER_FXEMBED_WM_MOUSEMOVE, attack);
    EXPECT_NEAR (reported (reportedChanges(), "Attack"), 0.75, 1e-6) << "no jump when shift goes up";
    // 500 * 0.005 = 2.5 is far more than the 0.75 left, so the value stops at 0.
    mouse (REAPER_FXEMBED_WM_MOUSEMOVE, attack + juce::Point<float> (0, 500));
    EXPECT_NEAR (reported (reportedChanges(), "Attack"), 0.0, 1e-6) << "clamped at the bottom";
    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONUP, attack), handledAndRedraw);
    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONUP, attack), 0) << "no drag to end";
    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_MOUSEMOVE, attack), 0) << "moves without a drag are not handled";
    EXPECT_TRUE (reportedChanges().empty());
}

TEST_F (ReaperEmbedHost, WheelNotchesStepInTheParametersOwnUnits)
{
    paintAt300x100();
    reportedChanges();
    struct Case
    {
        int card;
        const char* title;
        int amount;
        bool shift;
        double expected; // normalised, from the default
    };
    // 120 units make one notch, a step of 1 % in the parameter's own unit. That is 1 / 200 of the
    // normalised range for ATTACK and SUSTAIN and 1 / 100 for MIX, so one notch down from MIX's
    // default of 1.0 gives 0.99.
    const Case cases[] = {
        { attackCard, "Attack", 120, false, 0.5 + 1.0 / 200 }, // +1 % of -100 ... +100
        { attackCard, "Attack", -240, false, 0.5 - 2.0 / 200 },
        { attackCard, "Attack", 120, true, 0.5 + 0.1 / 200 },   // +0.1 % with shift
        { sustainCard, "Sustain", 60, false, 0.5 + 0.5 / 200 }, // half a notch
        { mixCard, "Mix", -120, false, 0.99 },                  // 1 % of 0 ... 100
        { mixCard, "Mix", 1 << 30, false, 1.0 },                // clamped to the range
        { attackCard, "Attack", -(1 << 30), false, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.title << ", amount " << c.amount << (c.shift ? ", shift" : ""));
        if (c.shift)
        {
            ASSERT_EQ (std::system ("xdotool keydown shift"), 0);
        }
        // The result is kept and checked once shift is up again, so the key is held for this one
        // message and no longer.
        const auto result = mouse (REAPER_FXEMBED_WM_MOUSEWHEEL, controlCentre (c.card), c.amount);
        if (c.shift)
        {
            ASSERT_EQ (std::system ("xdotool keyup shift"), 0);
        }
        EXPECT_EQ (result, handledAndRedraw);
        // A value that stays where it was may or may not be reported again.
        const auto value = reported (reportedChanges(), c.title);
        // A missing report counts as the default, which matters for MIX turned up from 1.0 to 1.0.
        // The other cases expect at least 0.0005 off the default, so there a missing report still
        // fails.
        const double unchanged = c.card == mixCard ? 1.0 : 0.5;
        EXPECT_NEAR (std::isnan (value) ? unchanged : value, c.expected, 1e-6);

        mouse (REAPER_FXEMBED_WM_LBUTTONDBLCLK, controlCentre (c.card));
        reportedChanges();
    }

    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_MOUSEWHEEL, controlCentre (attackCard), 0), 0) << "no notches";
    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_MOUSEWHEEL, { 1, 1 }, 120), 0) << "not over a control";
}

TEST_F (ReaperEmbedHost, DoubleClickSetsTheDefault)
{
    paintAt300x100();
    const auto sustain = controlCentre (sustainCard);
    // Thirty notches in one message: 30 steps of 1 / 200 are 0.15, so 0.5 becomes 0.65.
    mouse (REAPER_FXEMBED_WM_MOUSEWHEEL, sustain, 120 * 30);
    EXPECT_NEAR (reported (reportedChanges(), "Sustain"), 0.65, 1e-6);

    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDBLCLK, sustain), handledAndRedraw);
    EXPECT_NEAR (reported (reportedChanges(), "Sustain"), 0.5, 1e-6) << "SUSTAIN's default is 0 %";
    EXPECT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDBLCLK, { 1, 1 }), 0) << "not over a control";
}

TEST_F (ReaperEmbedHost, AClickOutsideTheControlsOpensTheWindowOnlyForExactlyOneMatch)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> effects, inputEffects;
        bool identsFail = false;
        bool offersReaper = true;
        bool hasTrack = true;
        std::string missingFunction;
        std::vector<std::pair<int, int>> shown;
    };
    // Nothing is opened unless exactly one effect, normal or input, can be this one. An ident that
    // is empty or cannot be read leaves that undecided, so it blocks the window even next to a
    // clear match. The expected pair is index and flag: { 1, 3 } is the second effect on the
    // track, and 0x1000000 the first input effect.
    const std::vector<Case> cases = {
        { "no effects", {}, {}, false, true, true, "", {} },
        { "this one",
          { "ReaEQ-like (Somebody)", "VST3: Tolvo (Corvalenduro)" },
          {},
          false,
          true,
          true,
          "",
          { { 1, 3 } } },
        { "case ignored", { "vst3:TOLVO" }, {}, false, true, true, "", { { 0, 3 } } },
        { "as an input effect", { "Other" }, { "Tolvo" }, false, true, true, "", { { 0x1000000, 3 } } },
        { "twice on the track", { "Tolvo", "Tolvo" }, {}, false, true, true, "", {} },
        { "once plus an input effect", { "Tolvo" }, { "Tolvo" }, false, true, true, "", {} },
        { "no other match", { "Compressor" }, {}, false, true, true, "", {} },
        { "idents unreadable", { "Tolvo" }, {}, true, true, true, "", {} },
        { "an empty ident", { "", "Tolvo" }, {}, false, true, true, "", {} },
        { "not REAPER", { "Tolvo" }, {}, false, false, true, "", {} },
        { "no track", { "Tolvo" }, {}, false, true, false, "", {} },
        { "no TrackFX_Show", { "Tolvo" }, {}, false, true, true, "TrackFX_Show", {} },
        { "no TrackFX_GetRecCount", { "Tolvo" }, {}, false, true, true, "TrackFX_GetRecCount", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        track = {};
        track.effects = c.effects;
        track.inputEffects = c.inputEffects;
        track.identsFail = c.identsFail;
        host.offersReaper = c.offersReaper;
        host.hasTrack = c.hasTrack;
        host.missingFunction = c.missingFunction;
        // The host interface is looked up when the controller is given the
        // host, so every host gets a controller of its own.
        closeController();
        openController();
        // `closeController` nulls `embed`, so an old pointer cannot pass here. The embedding
        // interface is expected from a host without REAPER's interface too.
        ASSERT_NE (embed, nullptr);

        paintAt300x100();
        // The point (1, 1) lies outside the controls. The press counts as handled whether or not a
        // window opens, so the list of shown windows is what tells the cases apart.
        EXPECT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONDOWN, { 1, 1 }), handledAndRedraw);
        EXPECT_EQ (track.shown, c.shown);
        EXPECT_EQ (mouse (REAPER_FXEMBED_WM_LBUTTONUP, { 1, 1 }), 0) << "a click outside starts no drag";
    }
}

TEST_F (ReaperEmbedHost, AbsurdArgumentsAreRefusedWithoutHarm)
{
    REAPER_FXEMBED_DrawInfo info{};
    info.width = 300;
    info.height = 100;
    FakeBitmap fine (300, 100, 300, false, 0);
    EXPECT_EQ (send (REAPER_FXEMBED_WM_PAINT, nullptr, &info), 0) << "no bitmap";
    EXPECT_EQ (send (REAPER_FXEMBED_WM_PAINT, &fine, nullptr), 0) << "no draw info";

    struct Case
    {
        const char* what;
        int width, height, rowSpan, memoryRowSpan;
    };
    for (const Case c :
         { Case{ "negative width", -300, 100, 300, 300 }, Case{ "zero height", 300, 0, 300, 300 },
           Case{ "row span below the width", 300, 100, 200, 200 },
           Case{ "negative row span", 300, 100, -300, 300 }, Case{ "huge", 1 << 30, 1 << 30, 1 << 30, 1 } })
    {
        SCOPED_TRACE (c.what);
        // The bitmap owns a single pixel and then claims another size, so the paint has to be
        // refused before the first write. The product of the huge sides, 2 to the power of 60,
        // does not fit into 32 bits either.
        FakeBitmap bitmap (1, 1, 1, false, 0);
        bitmap.width = c.width;
        bitmap.height = c.height;
        bitmap.rowSpan = c.rowSpan;
        EXPECT_EQ (send (REAPER_FXEMBED_WM_PAINT, &bitmap, &info), 0);
        EXPECT_EQ (bitmap.pixels.front(), FakeBitmap::untouched);
    }
    FakeBitmap noMemory (300, 100, 300, false, 0);
    // The sizes still read 300 x 100 when the pixels are gone, so the size checks alone would let
    // this through.
    noMemory.pixels.clear();
    EXPECT_EQ (paint (noMemory), 0) << "no pixel memory";

    for (const int message :
         { REAPER_FXEMBED_WM_MOUSEMOVE, REAPER_FXEMBED_WM_LBUTTONDOWN, REAPER_FXEMBED_WM_LBUTTONUP,
           REAPER_FXEMBED_WM_LBUTTONDBLCLK, REAPER_FXEMBED_WM_MOUSEWHEEL })
        EXPECT_EQ (send (message), 0) << "a mouse message without draw info: " << message;

    // The point lies far outside the controls, which is why both messages are answered with 0. The
    // smallest int has no positive counterpart, so plain negation of the wheel amount would
    // overflow.
    info.mouse_x = std::numeric_limits<int>::min();
    info.mouse_y = std::numeric_limits<int>::max();
    info.mousewheel_amt = std::numeric_limits<int>::min();
    EXPECT_EQ (send (REAPER_FXEMBED_WM_MOUSEWHEEL, nullptr, &info), 0);
    EXPECT_EQ (send (REAPER_FXEMBED_WM_LBUTTONDBLCLK, nullptr, &info), 0);
}

} // namespace
