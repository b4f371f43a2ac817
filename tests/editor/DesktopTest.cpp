// The editor on a desktop as a user meets it: a virtual X server with openbox
// managing its windows, real pointer moves, clicks and keys sent through the
// server, and what the server shows read back from it. Pop-ups, call-outs,
// focus, title bars and placement behave here as on a user's screen.

#include "EditorTestSupport.h"

#include "tests/support/MessagePump.h"
#include "tests/support/XServer.h"

using namespace tolvo;
using namespace tolvo::editortest;
using tolvo::testsupport::pumpMessagesFor;
using tolvo::testsupport::pumpMessagesUntil;
using tolvo::testsupport::XServer;
using Role = fam::ThemeRole;

namespace
{
class Desktop : public EditorFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (x.connected());
        EditorFixture::SetUp();
        showEditorAt ({ 40, 40 });
    }

    void TearDown() override
    {
        XServer::xdotool ({ "mouseup", "1", "keyup", "shift" });
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessagesFor (20);
        EditorFixture::TearDown();
        pumpMessagesFor (20);
    }

    void showEditorAt (juce::Point<int> topLeft)
    {
        editor->setTopLeftPosition (topLeft);
        if (!editor->isOnDesktop())
            editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return isMapped (*editor); }, 5000))
            << "visible " << editor->isVisible() << " viewable " << x.isViewable (nativeOf (*editor))
            << " framed " << x.isFramed (nativeOf (*editor));
        // The window manager has placed it where it was asked to be, and the
        // framework has heard so. openbox places a newly shown window by its
        // own rule now and then, and a late report of an old place can put
        // the framework's idea of it back there for a while; the place is
        // asked for again whenever the framework has it elsewhere.
        ASSERT_TRUE (pumpMessagesUntil (
            [this, topLeft]
            {
                if (editor->getPosition() != topLeft)
                    editor->setTopLeftPosition (topLeft);
                return x.areaOf (nativeOf (*editor)).getTopLeft() == topLeft &&
                       editor->getPosition() == topLeft;
            },
            5000))
            << x.areaOf (nativeOf (*editor)).toString() << ", the framework says "
            << editor->getPosition().toString();
    }

    static void* nativeOf (juce::Component& c)
    {
        auto* peer = c.getPeer();
        return peer != nullptr ? peer->getNativeHandle() : nullptr;
    }

    // Shown on the screen; a window the window manager manages has been
    // framed by it too, so it takes clicks where it shows.
    //
    // Asked of the server through the test's own connection. The waits ask
    // again and again, and the framework answers questions such as
    // Component::isShowing with a round trip on its own connection, which
    // reads any events that have arrived into its queue, where its event
    // loop, woken only by new data on the connection, leaves them: the
    // window would stop taking clicks and keys for as long as a wait asks.
    bool isMapped (juce::Component& c) const
    {
        auto* peer = c.getPeer();
        const bool managed =
            peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) == 0;
        return c.isVisible() && x.isViewable (nativeOf (c)) && (!managed || x.isFramed (nativeOf (c)));
    }

    // Mapped, and where the framework has it: the window manager has framed
    // and placed it and the framework has heard so, so clicks land where the
    // test aims them.
    bool isSettled (juce::Component& c) const
    {
        return isMapped (c) && c.getPosition() == x.areaOf (nativeOf (c)).getPosition();
    }

    // Closed: gone, or hidden on its way out.
    static bool isClosed (const juce::Component::SafePointer<juce::Component>& c)
    {
        return c == nullptr || !c->isVisible();
    }

    // Where a point of a component is on the screen as the server has it.
    // The framework's own idea of a window's place can lag behind what the
    // window manager did with it, so the offset within the window is taken
    // from the framework and the window's place from the server.
    juce::Point<int> onScreen (juce::Component& c, juce::Point<float> local) const
    {
        auto& window = *c.getTopLevelComponent();
        const auto inWindow = window.getLocalPoint (&c, local).roundToInt();
        return x.areaOf (nativeOf (window)).getPosition() + inWindow;
    }

    juce::Point<int> onScreen (juce::Component& c) const
    {
        return onScreen (c, c.getLocalBounds().getCentre().toFloat());
    }

    // A point of the content's 900 x 600 layout on the screen.
    juce::Point<int> onScreen (juce::Point<float> logical) { return onScreen (content(), logical); }

    static juce::Component* modal()
    {
        return juce::ModalComponentManager::getInstance()->getModalComponent (0);
    }

    // With TOLVO_DESKTOP_SHOTS set to a folder, keeps what the screen shows in
    // an area there, to be looked at.
    void keepShot (const juce::String& name, juce::Rectangle<int> area) const
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("TOLVO_DESKTOP_SHOTS", {});
        if (folder.isEmpty())
            return;
        const auto file = juce::File (folder).getChildFile ("desktop-" + name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (x.capture (area), stream);
    }

    XServer x;
};

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            return typed;
        if (auto* found = findChild<ComponentType> (*child))
            return found;
    }
    return nullptr;
}
} // namespace

TEST_F (Desktop, ColourPickerStaysOpenWhileTheUserDragsInItAndClosesOnEscapeOrAClickOutside)
{
    content().openThemeEditor();
    auto* window = content().themeWindowShown();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return isSettled (*window); }, 5000));
    auto& themeEditor = *content().themeEditorShown();
    const int acento = static_cast<int> (Role::acento);

    const auto openPicker = [&]() -> LivePicker*
    {
        // Now and then openbox keeps the first click on a window it has just
        // placed to itself; a person clicks again.
        const auto shown = [] { return modal() != nullptr && findChild<LivePicker> (*modal()) != nullptr; };
        bool opened = false;
        for (int attempt = 0; attempt < 2 && !opened; ++attempt)
            opened = x.click (onScreen (themeEditor.swatch (acento))) && pumpMessagesUntil (shown, 1500);
        if (!opened)
            return nullptr;
        // It opens, and takes the keyboard focus a moment later.
        auto* box = modal();
        const bool ready =
            pumpMessagesUntil ([&] { return isMapped (*box) && x.focusedWindow() == nativeOf (*box); }, 3000);
        return ready ? findChild<LivePicker> (*box) : nullptr;
    };
    juce::Component::SafePointer<LivePicker> picker (openPicker());
    ASSERT_NE (picker, nullptr);
    juce::Component::SafePointer<juce::Component> box (modal());
    const auto pickerArea = picker->getLocalBounds().withPosition (onScreen (*picker, {}));

    // A user looks at the colours for a while before dragging. The framework
    // drops a window's back buffer after three seconds without painting, and
    // its first paint after that sends the window's bounds to the server
    // again; under a window manager the answer is a move report for the theme
    // window, which the framework takes for a title-bar drag.
    pumpMessagesFor (3300);

    // A drag, and then the picker still open with the live colour following
    // it (the picker reports its changes through the message loop).
    const auto dragKeepsItOpen = [&] (juce::Point<int> from, juce::Point<int> to)
    {
        const auto before = role (Role::acento);
        const bool sent = x.drag (from, to);
        const auto followed = [&]
        {
            return picker != nullptr && role (Role::acento) == picker->getCurrentColour().withAlpha (1.0f) &&
                   role (Role::acento) != before;
        };
        pumpMessagesUntil ([&] { return isClosed (box) || followed(); }, 3000);
        return sent && !isClosed (box) && followed();
    };
    // The colour field below the colour's name, then the hue bar at its right.
    EXPECT_TRUE (dragKeepsItOpen ({ pickerArea.getX() + 30, pickerArea.getY() + 100 },
                                  { pickerArea.getX() + 120, pickerArea.getY() + 150 }))
        << "a drag in the colour field closed the picker or left the colour";
    const juce::Point<int> hue (pickerArea.getRight() - 24, pickerArea.getY() + 100);
    EXPECT_TRUE (dragKeepsItOpen (hue, hue.translated (0, 80)))
        << "a drag on the hue bar closed the picker or left the colour";
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (themeEditor.swatch (acento).colour, role (Role::acento));
    keepShot ("picker-after-drags", x.frameOf (nativeOf (*window)).getUnion (pickerArea).expanded (40));

    // Escape closes it, and so does a click outside it, on the plug-in window.
    ASSERT_TRUE (x.key ("Escape"));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return isClosed (box); }, 3000)) << "Escape leaves the picker open";
    ASSERT_NE (openPicker(), nullptr);
    box = modal();
    ASSERT_TRUE (x.click (onScreen (juce::Point<float> (400.0f, 200.0f))));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return isClosed (box); }, 3000))
        << "a click on the plug-in window leaves the picker open";
}

TEST_F (Desktop, PresetAndThemeMenusAreDrawnInTheTheme)
{
    constexpr int claro = 5, velmora = 1;
    for (const int family : { claro, velmora })
    {
        fam::selectFamilyTheme (family);
        content().applyThemeColours();
        const auto panel = role (Role::panel);
        const auto highlight = role (Role::placa).brighter (0.15f);

        for (const bool themeMenu : { false, true })
        {
            SCOPED_TRACE (juce::String (fam::familyThemes[static_cast<size_t> (family)].key) +
                          (themeMenu ? ", theme menu" : ", preset menu"));
            if (themeMenu)
                content().showThemeMenu();
            else
                ASSERT_TRUE (x.click (onScreen (content().buttons().preset)));
            ASSERT_TRUE (pumpMessagesUntil (
                [this] { return modal() != nullptr && modal()->getName() == "menu" && isMapped (*modal()); },
                3000));
            juce::Component::SafePointer<juce::Component> menu (modal());
            const auto area = menu->getLocalBounds().withPosition (onScreen (*menu, {}));

            // The pointer over the first item ("Init", "Factory") lights it.
            ASSERT_TRUE (x.movePointer (area.getPosition() + juce::Point<int> (40, 12)));
            juce::Image shown;
            const auto lit = [&]
            {
                shown = x.capture (area);
                return countPixels (shown, shown.getBounds(), highlight, 2) > area.getWidth() * 8;
            };
            EXPECT_TRUE (pumpMessagesUntil (lit, 3000))
                << "no lit item in " << describe (highlight) << "; the pixel under the pointer is "
                << describe (shown.getPixelAt (40, 12));
            keepShot (juce::String (fam::familyThemes[static_cast<size_t> (family)].key) +
                          (themeMenu ? "-theme-menu" : "-preset-menu"),
                      area.expanded (80));
            const int background = countPixels (shown, shown.getBounds(), panel, 2);
            EXPECT_GT (background, area.getWidth() * area.getHeight() / 2)
                << "the menu is not mostly " << describe (panel) << "; its middle right is "
                << describe (shown.getPixelAt (area.getWidth() - 8, area.getHeight() / 2));

            juce::PopupMenu::dismissAllActiveMenus();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return isClosed (menu); }, 3000));
        }
    }
}

TEST_F (Desktop, TooltipsOpenAwayFromTheNearerEdgesAndStayOnTheScreenAtEverySize)
{
    auto* tips = content().tooltipWindow();
    ASSERT_NE (tips, nullptr);
    // The tip's place is what is tested, not the wait before it.
    tips->setMillisecondsBeforeTipAppears (50);
    const auto screen = x.screen();
    const juce::Point<int> away (screen.getRight() - 1, screen.getBottom() - 1);

    // Near each corner of the window, on controls that have tips: the pulse
    // view, the meters, the "A" button and the meters again.
    const juce::Point<float> corners[] = {
        { 30.0f, 70.0f }, { 870.0f, 70.0f }, { 149.0f, 576.0f }, { 870.0f, 540.0f }
    };
    for (const int width : { 675, 900, 1350, 1800 })
    {
        const int height = width * 2 / 3;
        editor->setSize (width, height);
        // In the middle of the screen, so each corner of the window lies in
        // that quarter of the screen.
        showEditorAt ({ (screen.getWidth() - width) / 2, (screen.getHeight() - height) / 2 });
        const float scale = static_cast<float> (width) / 900.0f;

        for (const auto logical : corners)
        {
            const auto pointer = onScreen (logical);
            SCOPED_TRACE ("window " + juce::String (width) + " wide, pointer at " + pointer.toString());
            ASSERT_TRUE (x.movePointer (away));
            ASSERT_TRUE (pumpMessagesUntil ([tips] { return !tips->isVisible(); }, 3000));
            ASSERT_TRUE (x.movePointer (pointer));
            ASSERT_TRUE (pumpMessagesUntil ([&] { return tips->isVisible() && isMapped (*tips); }, 3000))
                << "no tip";
            const auto tip = x.areaOf (nativeOf (*tips));
            keepShot ("tip-" + juce::String (width) + "-" + juce::String (static_cast<int> (logical.x)) +
                          "-" + juce::String (static_cast<int> (logical.y)),
                      tip.getUnion ({ pointer.x - 2, pointer.y - 2, 4, 4 }).expanded (30));

            EXPECT_TRUE (screen.contains (tip)) << "the tip " << tip.toString() << " leaves the screen";
            const bool rightHalf = pointer.x > screen.getCentreX();
            const bool lowerHalf = pointer.y > screen.getCentreY();
            // Beside the pointer, on the side away from the nearer edges.
            const int reach = juce::roundToInt (40.0f * scale);
            if (rightHalf)
                EXPECT_TRUE (tip.getRight() <= pointer.x && tip.getRight() >= pointer.x - reach)
                    << "the tip " << tip.toString() << " is not just left of the pointer";
            else
                EXPECT_TRUE (tip.getX() >= pointer.x && tip.getX() <= pointer.x + reach)
                    << "the tip " << tip.toString() << " is not just right of the pointer";
            if (lowerHalf)
                EXPECT_TRUE (tip.getBottom() <= pointer.y && tip.getBottom() >= pointer.y - reach)
                    << "the tip " << tip.toString() << " is not just above the pointer";
            else
                EXPECT_TRUE (tip.getY() >= pointer.y && tip.getY() <= pointer.y + reach)
                    << "the tip " << tip.toString() << " is not just below the pointer";
        }
    }
    ASSERT_TRUE (x.movePointer (away));
}

TEST_F (Desktop, ShiftDragTurnsAKnobTenTimesMoreFinelyFromWhereItIsWithoutAJump)
{
    flushParameterValues (processor->getValueTreeState());
    auto& attack = parameter (ids::attack);
    const auto& slider = content().knob (TolvoContent::attackKnob).slider;
    // The knob's body, and 40 pixels up each stretch: plain, with Shift held,
    // then plain again, all in one drag.
    auto at = onScreen (content().getLocalArea (&slider, slider.getLocalBounds()).getCentre().toFloat());
    ASSERT_TRUE (x.movePointer (at) && XServer::xdotool ({ "mousedown", "1" }));
    const auto stretch = [&] (const char* shift)
    {
        const float before = attack.getValue();
        bool sent = shift == nullptr || XServer::xdotool ({ shift, "shift" });
        for (int step = 0; step < 8; ++step)
            sent = sent && x.movePointer (at -= juce::Point<int> (0, 5));
        // The drag reaches the parameter through the message loop.
        pumpMessagesUntil ([&] { return attack.getValue() != before; }, 2000);
        const float moved = attack.getValue() - before;
        return sent ? moved : 0.0f;
    };
    const float plain = stretch (nullptr);
    const float fine = stretch ("keydown");
    const float plainAgain = stretch ("keyup");
    ASSERT_TRUE (XServer::xdotool ({ "mouseup", "1" }));

    // 40 pixels of the framework's 250 for the whole range.
    EXPECT_NEAR (plain, 40.0f / 250.0f, 0.01f);
    EXPECT_NEAR (fine, plain / 10.0f, 0.002f) << "Shift slows the drag tenfold from where it is";
    EXPECT_NEAR (plainAgain, plain, 0.01f) << "letting go of Shift goes on at normal speed, without a jump";
}

TEST_F (Desktop, ThemeWindowFrameIsPlacedByTheRuleAndStaysOnTheScreen)
{
    const auto screen = x.screen();
    struct Case
    {
        const char* what;
        int width;
        juce::Point<int> topLeft;
    };
    const Case cases[] = {
        { "room on the right: beside it, bottoms aligned", 900, { 40, 40 } },
        { "at the bottom of the screen: beside it, all of it on the screen", 900, { 200, 600 } },
        { "room on neither side: inside its bottom-right corner", 1800, { 60, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor->setSize (c.width, c.width * 2 / 3);
        showEditorAt (c.topLeft);
        const auto plugin = x.frameOf (nativeOf (*editor));
        content().openThemeEditor();
        auto* window = content().themeWindowShown();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return isMapped (*window); }, 5000));

        // The frame's size is the window manager's; where it goes is the rule's.
        juce::Rectangle<int> frame, expected;
        const auto placed = [&]
        {
            frame = x.frameOf (nativeOf (*window));
            expected = fam::VentanaTema::placement (plugin, screen, { frame.getWidth(), frame.getHeight() });
            return frame == expected;
        };
        EXPECT_TRUE (pumpMessagesUntil (placed, 3000))
            << "the frame is at " << frame.toString() << ", the rule gives " << expected.toString();
        EXPECT_TRUE (screen.contains (frame)) << frame.toString();
        // And it shows the editor's panel there.
        const auto panelPoint = onScreen (*window, { 14.0f, 150.0f });
        EXPECT_TRUE (pumpMessagesUntil (
            [&] {
                return near (x.capture ({ panelPoint.x, panelPoint.y, 1, 1 }).getPixelAt (0, 0),
                             role (Role::panel));
            },
            3000));
        keepShot ("theme-window-" + juce::String (static_cast<int> (&c - cases)), screen);
        EXPECT_GT (frame.getHeight(), window->getHeight()) << "openbox gives the window a title bar";
    }
}
