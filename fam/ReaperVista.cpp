/*
 * Answers REAPER's embedding messages for a small plug-in view: it paints into the host's bitmap
 * and turns mouse events into parameter changes. Messages enter through the embedded interface
 * object, pass an exception barrier and are then sent to painting or mouse handling. Painting
 * stores the scale and logical area that later mouse events use to find the control under the
 * pointer. A drag opens a change gesture that must be closed exactly once, so every path that ends
 * or replaces a drag goes through the same function. The host pointer is held by reference count
 * and serves to open the plug-in's full window.
 */
#include "fam/ReaperVista.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <utility>

namespace fam
{
namespace
{
using namespace reaper;

constexpr Steinberg::TPtrInt handledAndRedraw =
    REAPER_FXEMBED_RETNOTIFY_HANDLED | REAPER_FXEMBED_RETNOTIFY_INVALIDATE;

// Larger bitmaps than this are refused rather than allocated: REAPER's panels
// are a few hundred pixels wide even on the densest displays.
constexpr int largestBitmapSide = 8192;

// As parameters both ids decay to pointers, so the size has to come from the type; sizeof (a)
// would compare only a pointer's worth of bytes.
bool sameIid (const Steinberg::TUID a, const Steinberg::TUID b) noexcept
{
    return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0;
}

// REAPER forwards mouse events without the keyboard's state, and the framework
// on Linux learns modifier keys only from events in its own windows. The X
// server's pointer query reports the modifier keys held, so the view asks it
// over a connection of its own, opened once; without a display it falls back
// on what the framework last saw.
class PointerQuery
{
public:
    // The library is loaded at run time, so the view also works where it is absent. The display
    // stays null unless every step succeeds, which makes it the one thing a query has to test.
    PointerQuery()
    {
        library = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (library, "XOpenDisplay"));
        rootWindow = reinterpret_cast<RootWindow> (::dlsym (library, "XDefaultRootWindow"));
        queryPointer = reinterpret_cast<QueryPointer> (::dlsym (library, "XQueryPointer"));
        if (openDisplay != nullptr && rootWindow != nullptr && queryPointer != nullptr)
            display = openDisplay (nullptr);
    }

    // The connection stays open until the process ends: the view may be asked
    // again at any time, and closing it at exit could race the library's own
    // teardown.
    ~PointerQuery() = default;

    bool shiftIsDown() const
    {
        if (display == nullptr)
            return juce::ModifierKeys::currentModifiers.isShiftDown();

        unsigned long root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        constexpr unsigned int shiftMask = 1u << 0;
        // A zero result means the pointer is not on the screen of that root window; the mask is
        // then not relied on and the framework's last known state answers instead.
        if (queryPointer (display, rootWindow (display), &root, &child, &rootX, &rootY, &x, &y, &mask) == 0)
            return juce::ModifierKeys::currentModifiers.isShiftDown();
        return (mask & shiftMask) != 0;
    }

private:
    using OpenDisplay = void* (*) (const char*);
    using RootWindow = unsigned long (*) (void*);
    using QueryPointer = int (*) (void*, unsigned long, unsigned long*, unsigned long*, int*, int*, int*,
                                  int*, unsigned int*);

    void* library = nullptr;
    void* display = nullptr;
    OpenDisplay openDisplay = nullptr;
    RootWindow rootWindow = nullptr;
    QueryPointer queryPointer = nullptr;
};

bool shiftHeldNow()
{
    // Built on the first call, so no connection is opened until a mouse event first needs the
    // Shift state.
    static const PointerQuery query;
    return query.shiftIsDown();
}
} // namespace

Steinberg::tresult PLUGIN_API ReaperVista::EmbeddedUI::queryInterface (const Steinberg::TUID iid,
                                                                       void** object)
{
    if (object == nullptr)
        return Steinberg::kInvalidArgument;

    if (iid != nullptr &&
        (sameIid (iid, IReaperUIEmbedInterface::iid) || sameIid (iid, Steinberg::FUnknown_iid)))
    {
        // A pointer handed out through queryInterface carries a reference that the caller has to
        // release.
        addRef();
        *object = static_cast<IReaperUIEmbedInterface*> (this);
        return Steinberg::kResultOk;
    }

    *object = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API ReaperVista::EmbeddedUI::addRef()
{
    return ++references;
}

Steinberg::uint32 PLUGIN_API ReaperVista::EmbeddedUI::release()
{
    // Counted for the host's sake only; the view owns this object.
    auto current = references.load();
    // A failed exchange reloads the current count and tries again, and a count of zero ends the
    // loop, so a surplus release leaves it at zero. After a successful exchange the variable still
    // holds the old count, hence the minus one below: going from 2 to 1 returns 1.
    while (current > 0 && !references.compare_exchange_weak (current, current - 1))
    {
    }
    return current > 0 ? current - 1 : 0;
}

Steinberg::TPtrInt PLUGIN_API ReaperVista::EmbeddedUI::embed_message (int message, Steinberg::TPtrInt parm2,
                                                                      Steinberg::TPtrInt parm3)
{
    return owner.embedMessage (message, parm2, parm3);
}

ReaperVista::ReaperVista (juce::String name, juce::UndoManager* undo)
    : shiftIsDown (shiftHeldNow), pluginName (std::move (name)), undoManager (undo)
{
}

ReaperVista::~ReaperVista()
{
    // An open gesture is closed first, so the host is not left with a parameter that seems to be
    // still held. The dragged parameter therefore has to be alive when the view is destroyed.
    endDrag();
    forgetHost();
}

int32_t ReaperVista::queryIEditController (const Steinberg::TUID iid, void** object)
{
    if (object == nullptr)
        return Steinberg::kInvalidArgument;

    if (iid != nullptr && sameIid (iid, IReaperUIEmbedInterface::iid))
    {
        // The object handed out is a part of this view, not a separate allocation: the reference
        // count does not prolong its life, so the pointer is valid only as long as the view.
        ui.addRef();
        *object = static_cast<IReaperUIEmbedInterface*> (&ui);
        return Steinberg::kResultOk;
    }

    *object = nullptr;
    return Steinberg::kNoInterface;
}

// No id is answered on the processor side; the output is still nulled, so the caller never reads a
// stale pointer.
int32_t ReaperVista::queryIAudioProcessor (const Steinberg::TUID, void** object)
{
    if (object != nullptr)
        *object = nullptr;
    return -1;
}

void ReaperVista::setIHostApplication (Steinberg::FUnknown* hostContext)
{
    // The previous host is released before the new context is looked at, so a null context or one
    // without REAPER's interface leaves no host at all. A successful query already comes with a
    // reference, which is why none is added here.
    forgetHost();
    if (hostContext == nullptr)
        return;

    void* found = nullptr;
    if (hostContext->queryInterface (IReaperHostApplication::iid, &found) == Steinberg::kResultOk &&
        found != nullptr)
        host = static_cast<IReaperHostApplication*> (found);
}

void ReaperVista::forgetHost()
{
    // The member is cleared before the release, so a repeated call does nothing and the reference
    // is given back once.
    if (host != nullptr)
        std::exchange (host, nullptr)->release();
}

// Does nothing by itself. It is called with +1 after the count of embeddings has risen and with -1
// after it has fallen.
void ReaperVista::embeddingChanged (int) {}

int ReaperVista::minimumWidth() const
{
    return 40;
}

Steinberg::TPtrInt ReaperVista::embedMessage (int message, Steinberg::TPtrInt parm2,
                                              Steinberg::TPtrInt parm3) noexcept
{
    // The host cannot be handed an exception: whatever goes wrong inside is
    // answered as "not handled".
    try
    {
        return handleMessage (message, parm2, parm3);
    }
    catch (...)
    {
        return 0;
    }
}

Steinberg::TPtrInt ReaperVista::handleMessage (int message, Steinberg::TPtrInt parm2,
                                               Steinberg::TPtrInt parm3)
{
    // Only the paint and mouse messages carry this structure. The size query passes its hints in
    // the same argument, so the pointer must not be followed before the message is known.
    const auto* drawInfo = reinterpret_cast<const REAPER_FXEMBED_DrawInfo*> (parm3);

    switch (message)
    {
        case REAPER_FXEMBED_WM_IS_SUPPORTED:
            return 1;

        case REAPER_FXEMBED_WM_CREATE:
            ++embeddings;
            embeddingChanged (+1);
            return 0;

        case REAPER_FXEMBED_WM_DESTROY:
            // A destroy without a matching create is ignored, which keeps the count from going
            // negative and the hook's calls in balance.
            if (embeddings > 0)
            {
                --embeddings;
                embeddingChanged (-1);
            }
            // While another embedding remains, the drag goes on; when the last one goes, no button
            // release can be expected, so the gesture is closed here.
            if (embeddings == 0)
                endDrag();
            return 0;

        case REAPER_FXEMBED_WM_PAINT:
            return paint (reinterpret_cast<REAPER_FXEMBED_IBitmap*> (parm2), drawInfo);

        case REAPER_FXEMBED_WM_GETMINMAXINFO:
        {
            auto* hints = reinterpret_cast<REAPER_FXEMBED_SizeHints*> (parm3);
            if (hints == nullptr)
                return 0;
            hints->preferred_aspect = 0x30000; // 3:1
            hints->minimum_aspect = 0x8000;    // 1:2
            hints->min_width = minimumWidth();
            hints->min_height = 20;
            hints->max_width = 400;
            hints->max_height = 200;
            return 1;
        }

        case REAPER_FXEMBED_WM_MOUSEMOVE:
        case REAPER_FXEMBED_WM_LBUTTONDOWN:
        case REAPER_FXEMBED_WM_LBUTTONUP:
        case REAPER_FXEMBED_WM_LBUTTONDBLCLK:
        case REAPER_FXEMBED_WM_MOUSEWHEEL:
            // The mouse code takes the structure by reference, so a message without one is
            // answered as not handled.
            return drawInfo != nullptr ? mouse (message, *drawInfo) : 0;

        default:
            return 0;
    }
}

Steinberg::TPtrInt ReaperVista::paint (REAPER_FXEMBED_IBitmap* bitmap,
                                       const REAPER_FXEMBED_DrawInfo* drawInfo)
{
    if (bitmap == nullptr || drawInfo == nullptr)
        return 0;

    const int width = bitmap->getWidth();
    const int height = bitmap->getHeight();
    const int rowSpan = bitmap->getRowSpan();
    auto* bits = bitmap->getBits();
    // Rows closer together than the width would overlap: such a bitmap cannot
    // be painted without writing outside it.
    if (width <= 0 || height <= 0 || width > largestBitmapSide || height > largestBitmapSide ||
        rowSpan < width || bits == nullptr)
        return 0;

    // The host's scale for dense displays; the view is never drawn below 1:1.
    const auto advisory = bitmap->Extended (REAPER_FXEMBED_EXT_GET_ADVISORY_SCALING, nullptr);
    // 24.8 fixed point: an advisory value of 384 gives 1.5, so a bitmap 600 pixels wide is drawn
    // as a logical width of 400. A value of 128 would give 0.5 and is raised to 1.
    const double quotient = static_cast<double> (advisory) / 256.0;
    scale = advisory > 0 && quotient > 1.0 ? static_cast<float> (quotient) : 1.0f;
    logicalArea = { 0.0f, 0.0f, static_cast<float> (width) / scale, static_cast<float> (height) / scale };

    const bool optional = (drawInfo->flags & REAPER_FXEMBED_DRAWINFO_FLAG_PAINT_OPTIONAL) != 0;
    // An optional paint whose picture has the same hash as the last one drawn returns 0 and leaves
    // the bitmap untouched. A paint without the flag is always carried out.
    if (optional && pictureHash (width, height) == lastDrawnHash)
        return 0;
    // The canvas is kept between paints and replaced only when the size changes. A reused one has
    // to be cleared, or the previous picture would show through wherever the new one is
    // transparent.
    if (canvas.getWidth() != width || canvas.getHeight() != height)
        canvas = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    else
        canvas.clear (canvas.getBounds());

    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        draw (g, logicalArea);
    }
    // Taken after drawing: the first draw of a process loads the stored theme,
    // which moves the theme generation the signature holds.
    lastDrawnHash = pictureHash (width, height);

    // The image's pixels are 32-bit words with blue in the low byte, the
    // host's order; only the row order and spacing differ.
    const juce::Image::BitmapData pixels (canvas, juce::Image::BitmapData::readOnly);
    const bool bottomUp = bitmap->isFlipped();
    for (int y = 0; y < height; ++y)
    {
        const int row = bottomUp ? height - 1 - y : y;
        // The offset counts 32-bit pixels and the length counts bytes. Only the visible width is
        // copied, so padding at the end of a wider row stays as it was.
        std::memcpy (bits + static_cast<std::size_t> (row) * static_cast<std::size_t> (rowSpan),
                     pixels.getLinePointer (y), static_cast<std::size_t> (width) * 4);
    }
    return 1;
}

juce::uint64 ReaperVista::pictureHash (int width, int height)
{
    // The hash of the text signature() + "|width|height|dragging", taken the
    // way the framework hashes a string, without building that text: REAPER
    // asks for optional paints many times a second.
    char sizes[48];
    // snprintf returns the length the text needs, not what it stored, and a negative number on
    // failure. The loop below therefore limits it to 0 ... 47; a view of 120 by 40 without a drag
    // gives "|120|40|0", 9 characters.
    const int length =
        std::snprintf (sizes, sizeof (sizes), "|%d|%d|%d", width, height, drag.parameter != nullptr ? 1 : 0);
    const auto picture = signature();
    juce::uint64 hash = 0;
    for (auto text = picture.getCharPointer(); !text.isEmpty();)
        hash = hash * 101 + static_cast<juce::uint64> (text.getAndAdvance());
    for (int i = 0; i < juce::jlimit (0, static_cast<int> (sizeof (sizes)) - 1, length); ++i)
        hash = hash * 101 + static_cast<juce::uint64> (static_cast<unsigned char> (sizes[i]));
    return hash;
}

// The area of the last paint is preferred, so the zones lie where the controls were drawn. Before
// the first paint the size comes from the message, with negative sizes taken as zero.
juce::Rectangle<float> ReaperVista::mouseArea (const REAPER_FXEMBED_DrawInfo& drawInfo) const
{
    if (!logicalArea.isEmpty())
        return logicalArea;
    return { 0.0f, 0.0f, static_cast<float> (juce::jmax (0, drawInfo.width)) / scale,
             static_cast<float> (juce::jmax (0, drawInfo.height)) / scale };
}

ReaperVista::HotZone ReaperVista::zoneAt (juce::Rectangle<float> area, juce::Point<float> point)
{
    // The left and top edges belong to a zone, the right and bottom ones do not, so a point on the
    // border of two neighbours hits just one. Where zones overlap, the first in the list wins.
    // Callers recognise a miss by the null parameter.
    for (const auto& zone : hotZones (area))
    {
        const auto& r = zone.area;
        if (zone.parameter != nullptr && point.x >= r.getX() && point.y >= r.getY() &&
            point.x < r.getRight() && point.y < r.getBottom())
            return zone;
    }
    return {};
}

Steinberg::TPtrInt ReaperVista::mouse (int message, const REAPER_FXEMBED_DrawInfo& drawInfo)
{
    // Mouse positions arrive in bitmap pixels and are brought to the logical units in which the
    // zones are laid out.
    const juce::Point<float> point (static_cast<float> (drawInfo.mouse_x) / scale,
                                    static_cast<float> (drawInfo.mouse_y) / scale);

    switch (message)
    {
        case REAPER_FXEMBED_WM_MOUSEMOVE:
        {
            if (drag.parameter == nullptr)
                return 0;

            const bool shift = shiftIsDown != nullptr && shiftIsDown();
            if (shift != drag.shift)
            {
                // Switching precision mid-drag continues from where the value
                // is, so the control does not jump.
                drag.startY = point.y;
                drag.startValue = drag.parameter->getValue();
                drag.shift = shift;
            }
            // Upward movement raises the value, since y grows downwards. The full range takes 200
            // logical pixels, or 2000 with Shift: from 0.5, moving up by 40 gives 0.7. The value
            // is always worked out from the drag's start, so overshooting an end has to be moved
            // back before the value changes again.
            const float perPixel = shift ? 0.0005f : 0.005f;
            drag.parameter->setValueNotifyingHost (
                juce::jlimit (0.0f, 1.0f, drag.startValue + (drag.startY - point.y) * perPixel));
            return handledAndRedraw;
        }

        case REAPER_FXEMBED_WM_LBUTTONDOWN:
        {
            const auto zone = zoneAt (mouseArea (drawInfo), point);
            // A press outside every zone asks for the full window. It counts as handled even when
            // no window can be opened.
            if (zone.parameter == nullptr)
            {
                openFullWindow();
                return handledAndRedraw;
            }

            // A drag whose release never arrived may still be open; closing it keeps the begin and
            // end of gestures paired.
            endDrag();
            // A new transaction for each press lets one undo step take back the whole drag, apart
            // from earlier changes.
            if (undoManager != nullptr)
                undoManager->beginNewTransaction();
            zone.parameter->beginChangeGesture();
            // The value and Shift state at the press are the base for the moves that follow;
            // without a zone's parameter here, moves are ignored.
            drag = { zone.parameter, point.y, zone.parameter->getValue(),
                     shiftIsDown != nullptr && shiftIsDown() };
            return handledAndRedraw;
        }

        case REAPER_FXEMBED_WM_LBUTTONUP:
            if (drag.parameter == nullptr)
                return 0;
            endDrag();
            return handledAndRedraw;

        case REAPER_FXEMBED_WM_LBUTTONDBLCLK:
        {
            const auto zone = zoneAt (mouseArea (drawInfo), point);
            if (zone.parameter == nullptr)
                return 0;

            // The press before the double click may have started a drag on this same parameter, so
            // its gesture has to end before the one for the reset begins.
            endDrag();
            if (undoManager != nullptr)
                undoManager->beginNewTransaction();
            zone.parameter->beginChangeGesture();
            zone.parameter->setValueNotifyingHost (
                juce::jlimit (0.0f, 1.0f, zone.parameter->getDefaultValue()));
            zone.parameter->endChangeGesture();
            return handledAndRedraw;
        }

        case REAPER_FXEMBED_WM_MOUSEWHEEL:
        {
            // A notch is 120; finer wheels and touch pads send parts of one.
            const double notches = drawInfo.mousewheel_amt / 120.0;
            const auto zone = zoneAt (mouseArea (drawInfo), point);
            if (zone.parameter == nullptr || notches == 0.0)
                return 0;

            auto& parameter = *zone.parameter;
            const auto& range = parameter.getNormalisableRange();
            const bool shift = shiftIsDown != nullptr && shiftIsDown();
            const double step = shift ? zone.fineWheelStep : zone.wheelStep;
            // Wheel steps are in the parameter's own units, not in 0 ... 1. From 10 with a step of
            // 0.5, a wheel amount of 60 is half a notch and gives 10.25.
            const double moved =
                static_cast<double> (parameter.convertFrom0to1 (parameter.getValue())) + step * notches;
            const auto limited = static_cast<float> (
                juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), moved));
            // The value is limited to the range before it is snapped to a legal step and
            // normalised; the outer limit catches rounding just past either end.
            const auto normalised =
                juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (limited)));

            // Each wheel message is an undo step and a complete gesture of its own, as a wheel has
            // no release that could close one later.
            if (undoManager != nullptr)
                undoManager->beginNewTransaction();
            parameter.beginChangeGesture();
            parameter.setValueNotifyingHost (normalised);
            parameter.endChangeGesture();
            return handledAndRedraw;
        }

        default:
            return 0;
    }
}

void ReaperVista::endDrag()
{
    // The pointer is cleared before the gesture ends, so calling this again, even from within the
    // notification, cannot end it twice. Without a drag it does nothing, which lets callers use it
    // freely.
    if (drag.parameter != nullptr)
        std::exchange (drag.parameter, nullptr)->endChangeGesture();
}

void ReaperVista::openFullWindow()
{
    if (host == nullptr)
        return;

    auto* track = static_cast<MediaTrack*> (host->getReaperParent (trackParentKind));
    if (track == nullptr)
        return;

    const auto getCount = reinterpret_cast<TrackFX_GetCount> (host->getReaperApi ("TrackFX_GetCount"));
    const auto getRecCount =
        reinterpret_cast<TrackFX_GetRecCount> (host->getReaperApi ("TrackFX_GetRecCount"));
    const auto getNamedConfigParm =
        reinterpret_cast<TrackFX_GetNamedConfigParm> (host->getReaperApi ("TrackFX_GetNamedConfigParm"));
    const auto show = reinterpret_cast<TrackFX_Show> (host->getReaperApi ("TrackFX_Show"));
    // The functions are looked up by name on each call, and all four are needed, so a host lacking
    // one opens nothing.
    if (getCount == nullptr || getRecCount == nullptr || getNamedConfigParm == nullptr || show == nullptr)
        return;

    const int effects = juce::jmax (0, getCount (track));
    const int inputEffects = juce::jmax (0, getRecCount (track));

    // The view cannot tell which effect of the track it belongs to; it opens a
    // window only when exactly one effect on the track is this plug-in.
    int matches = 0;
    int match = -1;
    for (int j = 0; j < effects + inputEffects; ++j)
    {
        // Track effects come first, then the input effects with their offset: with three track
        // effects, j = 3 becomes 0x1000000 and j = 4 becomes 0x1000001.
        const int index = j < effects ? j : (j - effects) + inputEffectIndexOffset;
        char ident[1024] = {};
        // An effect that cannot be identified might be a second copy of this plug-in, so the
        // search gives up rather than count without it.
        if (!getNamedConfigParm (track, index, "fx_ident", ident, static_cast<int> (sizeof (ident))))
            return;
        ident[sizeof (ident) - 1] = 0;
        if (ident[0] == 0)
            return;

        // The name may stand anywhere in the identifier, in upper or lower case, so another effect
        // whose identifier contains it counts as a match too.
        if (juce::String::fromUTF8 (ident).containsIgnoreCase (pluginName))
        {
            ++matches;
            match = index;
        }
    }

    // With two copies on the track the count is 2 and nothing opens, since the window shown could
    // belong to the wrong one.
    if (matches == 1)
        show (track, match, showFloatingWindow);
}

} // namespace fam
