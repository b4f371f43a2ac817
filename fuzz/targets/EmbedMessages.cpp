// The embedded view's messages, as a host in a bad mood might send them: any
// order, absurd sizes, row spans and scalings, missing structures, mouse
// positions and wheel amounts anywhere in the integer range. Every message
// must be answered with one of its legal results, a paint must never write
// outside the pixels the bitmap says are its own, parameters stay normalised,
// and when the last embedding goes no drag is left behind.

#include "FuzzEntry.h"
#include "fam/ReaperVista.h"
#include "processor/TolvoAudioProcessor.h"
#include "tests/support/HostBitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace tolvo::fuzz
{
namespace
{
using namespace reaper;

// Reads the input as a stream of small fields; past its end every field is 0.
class Fields
{
public:
    Fields (const std::uint8_t* data, std::size_t size) : data (data), size (size) {}

    bool done() const { return position >= size; }

    // Reading past the end does not advance the position, so a message cut short by the end of the
    // input is completed with zero bytes.
    std::uint8_t byte() { return position < size ? data[position++] : 0; }

    int integer()
    {
        // Collected most significant byte first in an unsigned value, so shifting into the top bit
        // is no signed overflow: 00 00 01 02 gives 258 and four ff bytes give -1.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | byte();
        return static_cast<int> (value);
    }

    // A small number most of the time, now and then any integer at all.
    int size_ (int largest)
    {
        // Kinds below 200 give -8 to largest, so slightly negative sizes are common. With largest
        // 400, a two-byte value of 500 leaves 91 modulo 409 and returns 83. Past the end of the
        // input the result is -8, not 0.
        const auto kind = byte();
        if (kind < 200)
            return static_cast<int> ((static_cast<unsigned> (byte()) << 8 | byte()) %
                                     static_cast<unsigned> (largest + 9)) -
                   8;
        return integer();
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

using tolvo::testsupport::HostBitmap;

Verdict embedMessages (const std::uint8_t* data, std::size_t size)
{
    // Built anew for every input, so no embedding, drag or parameter value carries over from the
    // one before.
    TolvoAudioProcessor processor;
    auto* view = dynamic_cast<fam::ReaperVista*> (processor.getVST3ClientExtensions());
    if (view == nullptr)
        return "the processor offers no embedded view";

    Fields fields (data, size);
    bool shift = false;
    // Captured by reference, so the value set for each message below is what the view sees during
    // that call.
    view->shiftIsDown = [&shift] { return shift; };

    constexpr int messages[] = { REAPER_FXEMBED_WM_IS_SUPPORTED,  REAPER_FXEMBED_WM_CREATE,
                                 REAPER_FXEMBED_WM_DESTROY,       REAPER_FXEMBED_WM_PAINT,
                                 REAPER_FXEMBED_WM_GETMINMAXINFO, REAPER_FXEMBED_WM_MOUSEMOVE,
                                 REAPER_FXEMBED_WM_LBUTTONDOWN,   REAPER_FXEMBED_WM_LBUTTONUP,
                                 REAPER_FXEMBED_WM_LBUTTONDBLCLK, REAPER_FXEMBED_WM_MOUSEWHEEL,
                                 REAPER_FXEMBED_WM_SETCURSOR };
    constexpr auto handledAndRedraw = REAPER_FXEMBED_RETNOTIFY_HANDLED | REAPER_FXEMBED_RETNOTIFY_INVALIDATE;

    // The cap bounds the time one long input can take. An empty input skips the loop and still
    // goes through the closing checks.
    for (int count = 0; !fields.done() && count < 64; ++count)
    {
        const auto selector = fields.byte();
        // Selectors below 240 pick from the table, for example 14 % 11 = 3, a paint. The other 16
        // take a raw integer as the message, which may be unknown to the view.
        const int message = selector < 240 ? messages[selector % std::size (messages)] : fields.integer();
        shift = (fields.byte() & 1) != 0;

        REAPER_FXEMBED_DrawInfo info{};
        info.context = fields.byte() % 3;
        info.width = fields.size_ (400);
        info.height = fields.size_ (200);
        info.mouse_x = fields.size_ (450);
        info.mouse_y = fields.size_ (250);
        const int wheel = fields.size_ (480);
        const bool turnedBack = (fields.byte() & 1) != 0;
        // The smallest int has no positive counterpart and negating it would overflow, so it is
        // passed on unchanged.
        info.mousewheel_amt = turnedBack && wheel != std::numeric_limits<int>::min() ? -wheel : wheel;
        info.flags = fields.byte() & 1 ? REAPER_FXEMBED_DRAWINFO_FLAG_PAINT_OPTIONAL : 0;
        const bool withInfo = fields.byte() != 0xff;

        const auto flags = fields.byte();
        const int width = fields.size_ (450);
        const int height = fields.size_ (250);
        // A row span at or a little past the width, kept within int.
        const int span = flags & 2 ? static_cast<int> (std::min<long long> (std::numeric_limits<int>::max(),
                                                                            static_cast<long long> (width) + fields.byte() % 16))
                                   : fields.size_ (460);
        // With the flag set, the value is even and lies between 256 and 766; otherwise it can also
        // be negative or any integer.
        const int advisory = flags & 4 ? 256 + fields.byte() * 2 : fields.size_ (600);
        HostBitmap bitmap (width, height, span, (flags & 8) != 0, advisory, (flags & 16) == 0);
        REAPER_FXEMBED_SizeHints hints{};

        // Only a paint can receive the bitmap, and one flag withholds it even then, so a paint
        // without a target is covered too.
        void* parm2 = message == REAPER_FXEMBED_WM_PAINT && (flags & 32) == 0 ? &bitmap : nullptr;
        // One byte value in 256 withholds the structure. Otherwise its type must match the
        // message, since the view gets a bare address.
        void* parm3 = !withInfo                                    ? nullptr
                      : message == REAPER_FXEMBED_WM_GETMINMAXINFO ? static_cast<void*> (&hints)
                                                                   : &info;

        // The bitmap, draw info and hints last for this iteration only, so the addresses are good
        // just for the duration of the call.
        const auto result = view->embedMessage (message, reinterpret_cast<Steinberg::TPtrInt> (parm2),
                                                reinterpret_cast<Steinberg::TPtrInt> (parm3));

        switch (message)
        {
            case REAPER_FXEMBED_WM_IS_SUPPORTED:
                if (result != 1)
                    return "the view does not say it is supported";
                break;
            case REAPER_FXEMBED_WM_PAINT:
                if (result != 0 && result != 1)
                    return "a paint answered something other than 0 or 1";
                // The result is passed along because the rule depends on it: an accepted paint may
                // change pixels within its rows, a refused one none at all.
                if (!bitmap.untouchedOutside (result == 1))
                    return result == 1 ? "a paint wrote past the width of a row"
                                       : "a refused paint wrote pixels";
                break;
            case REAPER_FXEMBED_WM_GETMINMAXINFO:
                // The hints are compared only when they were handed over; without them the answer
                // must be 0.
                if (result != (withInfo ? 1 : 0) || (withInfo && hints.min_width != view->minimumWidth()))
                    return "the size hints were answered wrongly";
                break;
            case REAPER_FXEMBED_WM_MOUSEMOVE:
            case REAPER_FXEMBED_WM_LBUTTONDOWN:
            case REAPER_FXEMBED_WM_LBUTTONUP:
            case REAPER_FXEMBED_WM_LBUTTONDBLCLK:
            case REAPER_FXEMBED_WM_MOUSEWHEEL:
                // Zero is accepted even with draw info present, since a mouse message may hit
                // nothing. The handled flag without the redraw flag, or the reverse, is a failure.
                if (result != 0 && result != handledAndRedraw)
                    return "a mouse message answered something other than 0 or handled-and-redraw";
                if (!withInfo && result != 0)
                    return "a mouse message without draw info was handled";
                break;
            default:
                // Create, destroy and set-cursor messages land here along with unknown numbers,
                // and must answer 0 too.
                if (result != 0)
                    return "a message the view does not know was answered";
        }

        for (auto* parameter : processor.getParameters())
        {
            const auto value = parameter->getValue();
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // fails as well.
            if (!(value >= 0.0f && value <= 1.0f))
                return "a parameter left the normalised range";
        }
    }

    // The input may have created more embeddings than it destroyed. Each destroy has to lower the
    // count, or this loop never ends.
    while (view->embeddingCount() > 0)
        view->embedMessage (REAPER_FXEMBED_WM_DESTROY, 0, 0);
    // One destroy more than there are embeddings, sent with the count already at zero, to exercise
    // an unmatched message before the drag is checked.
    view->embedMessage (REAPER_FXEMBED_WM_DESTROY, 0, 0);
    if (view->draggedParameter() != nullptr)
        return "a drag outlived the last embedding";
    return {};
}
} // namespace

// The first argument becomes the registered name, which must match the manifest line for the
// replay to find its seeds.
TOLVO_FUZZ_TARGET (embed_messages, embedMessages);

} // namespace tolvo::fuzz
