/*
 * Checks where the editor's content puts its elements and how the window's size is chosen,
 * limited, stored and turned into a scale. A table holds the expected rectangle of an element in
 * simple and in advanced mode, and one test walks it through small functions that read the live
 * content. The other tests drive the fixture's editor, content and processor, which share two
 * pieces of state: the mode flag in the value tree and the stored size in uiW and uiH. Rectangles
 * of the content are in its logical 900 x 600 space, whatever the window's size, because scaling
 * is done by a transform alone.
 */
#include "EditorTestSupport.h"

#include "processor/StateXml.h"

using namespace tolvo;
using namespace tolvo::editortest;

namespace
{
using R = juce::Rectangle<int>;

// Where the content put an element, and whether it is shown. A caption or a
// section row is not a component; it is shown when it has an area.
using Placed = std::pair<R, bool>;

// Reads the component's own visible flag, not whether its parents are on screen, so the answer
// does not depend on the editor having a desktop window.
Placed shown (juce::Component& c)
{
    return { c.getBounds(), c.isVisible() };
}

Placed area (R r)
{
    return { r, !r.isEmpty() };
}

// A knob group: its title label's top to its slider's bottom.
Placed knob (TolvoContent& c, TolvoContent::KnobIndex i)
{
    // The union covers the gap between label and slider. For MIX the label (372, 454, 90, 14) and
    // the slider (372, 472, 90, 82) give (372, 454, 90, 100), the rectangle in the table. The
    // group counts as shown only if both parts are visible, so a label left behind by a hidden
    // slider does not pass as a knob.
    auto& k = c.knob (i);
    return { k.label.getBounds().getUnion (k.slider.getBounds()),
             k.slider.isVisible() && k.label.isVisible() };
}

// One element with its expected place in both modes. An empty rectangle does double duty as
// "hidden", so a row needs no separate flag. The reader is a plain function pointer, which the
// table's lambdas convert to only as long as they capture nothing.
struct LayoutRow
{
    const char* element;
    R simple;   // empty: hidden in simple mode
    R advanced; // empty: hidden in advanced mode
    Placed (*where) (TolvoContent&);
};

using C = TolvoContent;

// clang-format off
const LayoutRow layoutTable[] = {
    { "title area",        { 12, 12, 130, 30 },    { 12, 12, 130, 30 },    [] (C& c) { return area (c.titleArea()); } },
    { "title button",      { 12, 12, 122, 30 },    { 12, 12, 122, 30 },    [] (C& c) { return shown (c.buttons().title); } },
    { "SIMPLE",            { 154, 12, 96, 30 },    { 154, 12, 96, 30 },    [] (C& c) { return shown (c.buttons().simple); } },
    { "ADVANCED",          { 254, 12, 104, 30 },   { 254, 12, 104, 30 },   [] (C& c) { return shown (c.buttons().advanced); } },
    { "preset",            { 554, 12, 160, 30 },   { 554, 12, 160, 30 },   [] (C& c) { return shown (c.buttons().preset); } },
    { "BYPASS",            { 722, 12, 84, 30 },    { 722, 12, 84, 30 },    [] (C& c) { return shown (c.buttons().bypass); } },
    { "language",          { 814, 12, 40, 30 },    { 814, 12, 40, 30 },    [] (C& c) { return shown (c.buttons().language); } },
    { "?",                 { 858, 12, 30, 30 },    { 858, 12, 30, 30 },    [] (C& c) { return shown (c.buttons().tips); } },
    { "UNDO",              { 12, 564, 50, 24 },    { 12, 564, 50, 24 },    [] (C& c) { return shown (c.buttons().undo); } },
    { "REDO",              { 66, 564, 50, 24 },    { 66, 564, 50, 24 },    [] (C& c) { return shown (c.buttons().redo); } },
    { "A",                 { 132, 564, 34, 24 },   { 132, 564, 34, 24 },   [] (C& c) { return shown (c.buttons().slotA); } },
    { "B",                 { 170, 564, 34, 24 },   { 170, 564, 34, 24 },   [] (C& c) { return shown (c.buttons().slotB); } },
    { "copy",              { 208, 564, 52, 24 },   { 208, 564, 52, 24 },   [] (C& c) { return shown (c.buttons().copy); } },
    { "SAFETY",            { 724, 564, 100, 24 },  { 724, 564, 100, 24 },  [] (C& c) { return shown (c.buttons().safety); } },
    { "meters",            { 748, 52, 140, 502 },  { 748, 52, 140, 502 },  [] (C& c) { return shown (c.meters()); } },
    { "pulse view",        { 12, 52, 726, 328 },   { 12, 52, 726, 222 },   [] (C& c) { return shown (c.pulseView()); } },
    { "SHAPE section",     { 12, 386, 726, 18 },   { 12, 280, 726, 18 },   [] (C& c) { return area (c.shapeSectionRow()); } },
    { "ATTACK",            { 27, 404, 140, 150 },  { 41, 298, 128, 132 },  [] (C& c) { return knob (c, C::attackKnob); } },
    { "SUSTAIN",           { 185, 404, 140, 150 }, { 187, 298, 128, 132 }, [] (C& c) { return knob (c, C::sustainKnob); } },
    { "OUTPUT",            { 343, 408, 112, 142 }, { 333, 298, 108, 132 }, [] (C& c) { return knob (c, C::outputKnob); } },
    { "HIT SHAPE caption", { 473, 423, 250, 12 },  { 459, 308, 250, 12 },  [] (C& c) { return area (c.hitShapeCaption()); } },
    { "SHAPE selector",    { 473, 435, 250, 24 },  { 459, 320, 250, 24 },  [] (C& c) { return shown (c.shapeSelector()); } },
    { "FOCUS caption",     { 473, 465, 250, 12 },  { 459, 350, 250, 12 },  [] (C& c) { return area (c.focusCaption()); } },
    { "FOCUS selector",    { 473, 477, 250, 24 },  { 459, 362, 250, 24 },  [] (C& c) { return shown (c.focusSelector()); } },
    { "LEVEL MATCH",       { 473, 509, 150, 26 },  { 459, 394, 150, 26 },  [] (C& c) { return shown (c.buttons().levelMatch); } },
    { "DELTA",             { 629, 509, 94, 26 },   { 615, 394, 94, 26 },   [] (C& c) { return shown (c.buttons().delta); } },
    { "DETECTION section", {},                     { 12, 436, 726, 18 },   [] (C& c) { return area (c.detectionSectionRow()); } },
    { "SENSITIVITY",       {},                     { 12, 454, 90, 100 },   [] (C& c) { return knob (c, C::sensitivityKnob); } },
    { "ATTACK TIME",       {},                     { 102, 454, 90, 100 },  [] (C& c) { return knob (c, C::attackTimeKnob); } },
    { "PROTECT",           {},                     { 192, 454, 90, 100 },  [] (C& c) { return knob (c, C::protectKnob); } },
    { "SUSTAIN TIME",      {},                     { 282, 454, 90, 100 },  [] (C& c) { return knob (c, C::sustainTimeKnob); } },
    { "MIX",               {},                     { 372, 454, 90, 100 },  [] (C& c) { return knob (c, C::mixKnob); } },
    { "frequency view",    {},                     { 472, 458, 266, 96 },  [] (C& c) { return shown (c.freqView()); } },
};
// clang-format on

class Layout : public EditorFixture
{
};
} // namespace

// Visibility is compared for each row, but bounds only where the row expects the element to be
// shown, so a hidden component may keep any old bounds. The heights in the table depend on each
// other: in advanced mode the pulse view is 106 pixels shorter (328 to 222) and the SHAPE section
// moves up by the same 106 (386 to 280), which keeps the 6-pixel gap between them.
TEST_F (Layout, EveryElementSitsWhereTheTableSaysInBothModes)
{
    for (const bool advanced : { false, true })
    {
        content().setAdvanced (advanced);
        for (const auto& row : layoutTable)
        {
            const auto expected = advanced ? row.advanced : row.simple;
            const auto [bounds, visible] = row.where (content());
            const auto mode = advanced ? "advanced" : "simple";
            EXPECT_EQ (visible, !expected.isEmpty()) << row.element << " shown in " << mode << " mode";
            if (!expected.isEmpty())
            {
                EXPECT_EQ (bounds, expected) << row.element << " in " << mode << " mode: expected "
                                             << expected.toString() << ", got " << bounds.toString();
            }
        }
    }
}

TEST_F (Layout, KnobTitleSitsAboveItsSliderWithAGap)
{
    content().setAdvanced (true);
    auto& mix = content().knob (TolvoContent::mixKnob);
    // The table sees only the union of the two parts, so the split is checked here: the label ends
    // at 454 + 14 = 468 and the slider starts at 472, a gap of 4.
    EXPECT_EQ (mix.label.getBounds(), R (372, 454, 90, 14));
    EXPECT_EQ (mix.slider.getBounds(), R (372, 472, 90, 82));
}

TEST_F (Layout, ModeLivesInTheStateAndSwitchingKeepsEveryParameter)
{
    setPlain (ids::sens, 80.0f);
    setPlain (ids::mix, 40.0f);
    // The parameter changes are flushed first and the history is cleared after that, so an undo
    // step found below can only come from the mode switch.
    flushParameterValues (processor->getValueTreeState());
    processor->getUndoManager().clearUndoHistory();

    content().setAdvanced (true);
    EXPECT_TRUE (static_cast<bool> (processor->getValueTreeState().state.getProperty (stateKeys::advanced)));
    EXPECT_TRUE (content().buttons().advanced.getToggleState());
    EXPECT_FALSE (processor->getUndoManager().canUndo()) << "the mode is not an undo step";

    content().setAdvanced (false);
    // The values are read while the knob is hidden: leaving advanced mode hides the control but
    // must not reset its parameter.
    EXPECT_FALSE (content().knob (TolvoContent::sensitivityKnob).slider.isVisible());
    EXPECT_FLOAT_EQ (plain (ids::sens), 80.0f);
    EXPECT_FLOAT_EQ (plain (ids::mix), 40.0f);

    // A state restore (or another editor) changes the flag; the next tick
    // lays the content out again.
    processor->getValueTreeState().state.setProperty (stateKeys::advanced, true, nullptr);
    // The callback is called by hand, so the test needs no running message loop and no waiting for
    // the timer.
    content().timerCallback();
    EXPECT_TRUE (content().freqView().isVisible());
    EXPECT_TRUE (content().buttons().advanced.getToggleState());
    EXPECT_FALSE (content().buttons().simple.getToggleState());
}

TEST_F (Layout, StoredSizeDecidesTheOpeningSize)
{
    struct Case
    {
        int storedWidth, storedHeight, width, height;
    };
    // The height is derived from the width as width * 2 / 3: 1350 gives 900, and 1000 gives
    // 666.67, rounded to 667. A size outside the limits is not clamped to the nearest one but
    // replaced by the default 900 x 600, as 600 x 400 and 1801 x 1201 show.
    const Case cases[] = {
        { 1350, 1, 1350, 900 },     // the stored height is only a flag
        { 600, 400, 900, 600 },     // derived size below the limits
        { 0, 0, 900, 600 },         // never stored
        { 1200, 0, 900, 600 },      // height unset
        { 675, 450, 675, 450 },     // the smallest
        { 1800, 1200, 1800, 1200 }, // the largest
        { 1801, 1201, 900, 600 },   // above the limits
        { 1000, 999, 1000, 667 },   // rounded to the aspect ratio
    };
    for (const auto& c : cases)
    {
        // The old editor is destroyed before the stored size is set, and the new one is opened
        // after it, because the stored size is tried out at opening.
        editor.reset();
        processor->uiW = c.storedWidth;
        processor->uiH = c.storedHeight;
        openEditor();
        EXPECT_EQ (editor->getWidth(), c.width) << "stored " << c.storedWidth << " x " << c.storedHeight;
        EXPECT_EQ (editor->getHeight(), c.height) << "stored " << c.storedWidth << " x " << c.storedHeight;
        // Opening also writes the size in use back to the processor, so a rejected 600 x 400 is
        // replaced there by 900 x 600.
        EXPECT_EQ (processor->uiW.load(), c.width);
        EXPECT_EQ (processor->uiH.load(), c.height);
    }
}

TEST_F (Layout, ContentIsScaledByTheWidthAndKeepsItsLogicalLayout)
{
    for (const auto& [width, height] :
         { std::pair{ 675, 450 }, std::pair{ 1800, 1200 }, std::pair{ 1350, 900 } })
    {
        editor->setSize (width, height);
        // The factor is 1 / 900, the inverse of the logical width: 675 gives 0.75, 1350 gives 1.5
        // and 1800 gives 2. The same scale must apply to both axes, or the content would be
        // distorted.
        const auto scale = static_cast<float> (width) * 0.0011111111f;
        const auto transform = content().getTransform();
        EXPECT_FLOAT_EQ (transform.mat00, scale) << width;
        EXPECT_FLOAT_EQ (transform.mat11, scale) << width;
        // getBounds() leaves out the component's own transform, so these rectangles must stay the
        // same at each window size. The scaled result is seen only through getLocalArea below.
        EXPECT_EQ (content().getBounds(), R (0, 0, 900, 600));
        EXPECT_EQ (content().meters().getBounds(), R (748, 52, 140, 502));
        // Where the content lands in the window.
        EXPECT_EQ (editor->getLocalArea (&content(), content().getLocalBounds()), R (0, 0, width, height));
        EXPECT_EQ (processor->uiW.load(), width);
        EXPECT_EQ (processor->uiH.load(), height);
    }
}

TEST_F (Layout, ResizeLimitsAndAspectRatioHoldForHostAndCornerResizes)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.5);
    EXPECT_EQ (constrainer->getMinimumWidth(), 675);
    EXPECT_EQ (constrainer->getMinimumHeight(), 450);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1800);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);
    EXPECT_TRUE (editor->isResizable());

    struct Case
    {
        R asked, got;
    };
    // The second request has the ratio 4:3 and exceeds both maxima, yet it must come back as 1800
    // x 1200, which is 1.5 again. The third already fits and must pass unchanged.
    const Case cases[] = {
        { { 0, 0, 300, 200 }, { 0, 0, 675, 450 } },
        { { 0, 0, 4000, 3000 }, { 0, 0, 1800, 1200 } },
        { { 0, 0, 1200, 800 }, { 0, 0, 1200, 800 } },
    };
    for (const auto& c : cases)
    {
        // Unlike setSize, this call goes through the constrainer, so the limits take effect here.
        editor->setBoundsConstrained (c.asked);
        EXPECT_EQ (editor->getBounds(), c.got) << "asked " << c.asked.toString();
    }
}

TEST_F (Layout, SizesOutsideTheStorableRangeAreNotStored)
{
    // The first size leaves a known value in uiW and uiH. setSize does not ask the constrainer, so
    // the second size does reach the editor, and the stored pair must still be 1200 x 800
    // afterwards.
    editor->setSize (1200, 800);
    editor->setSize (30000, 20000);
    EXPECT_EQ (processor->uiW.load(), 1200);
    EXPECT_EQ (processor->uiH.load(), 800);
}

TEST_F (Layout, ASmallerContentDegradesWithoutNegativeSizes)
{
    // Advanced mode has more elements to fit, which makes it the harder case. At 200 x 100 the
    // places in the table lie mostly outside the content; the meters, for example, start at x =
    // 748.
    content().setAdvanced (true);
    content().setBounds (0, 0, 200, 100);
    for (auto* child : content().getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
    // Painting a squeezed content must not fail either.
    const auto image = paintComponent (content());
    EXPECT_EQ (image.getWidth(), 200);
}
