#pragma once

// REAPER's extension for showing a plug-in's view inside its track and mixer
// panels, as REAPER speaks it through VST3: two interfaces, the bitmap REAPER
// hands over for painting, the structures passed with the messages, and the
// message and flag values. Written from the protocol's published facts; the
// layouts below are what a 64-bit REAPER reads and writes.

#include <pluginterfaces/base/funknown.h>

#include <cstddef>
#include <cstdint>

namespace reaper
{

// A VST3 interface id from the four 32-bit words in which it is published, in
// the byte order VST3 uses on this platform.
#define TOLVO_REAPER_IID(name, l1, l2, l3, l4)                                                               \
    static constexpr ::Steinberg::TUID name = INLINE_UID (l1, l2, l3, l4)

// What the host offers through the context it gives the plug-in.
class IReaperHostApplication : public Steinberg::FUnknown
{
public:
    // A host function by name, or null.
    virtual void* PLUGIN_API getReaperApi (const char* functionName) = 0;
    // The object the plug-in sits in: 1 track, 2 take, 3 project, 4 effect,
    // 5 track channel.
    virtual void* PLUGIN_API getReaperParent (Steinberg::uint32 kind) = 0;
    virtual void* PLUGIN_API reaperExtended (Steinberg::uint32 call, void* parm1, void* parm2,
                                             void* parm3) = 0;

    TOLVO_REAPER_IID (iid, 0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);
};

// What the plug-in's edit controller offers: one entry for every message.
class IReaperUIEmbedInterface : public Steinberg::FUnknown
{
public:
    virtual Steinberg::TPtrInt PLUGIN_API embed_message (int message, Steinberg::TPtrInt parm2,
                                                         Steinberg::TPtrInt parm3) = 0;

    TOLVO_REAPER_IID (iid, 0x049BF9E7, 0xBC74EAD0, 0xC4101E86, 0x7F725981);
};

#undef TOLVO_REAPER_IID

// The host's bitmap. Pixels are 32-bit words, blue in the low byte, then
// green, red and alpha; rows are getRowSpan() pixels apart, bottom-up when
// isFlipped().
class REAPER_FXEMBED_IBitmap
{
public:
    virtual ~REAPER_FXEMBED_IBitmap() = default;
    virtual unsigned int* getBits() = 0;
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual int getRowSpan() = 0;
    virtual bool isFlipped() = 0;
    virtual bool resize (int width, int height) = 0;
    virtual void* getDC() = 0; // a platform drawing context: never used
    virtual std::intptr_t Extended (int id, void* data) = 0;
};

// Passed with the paint and mouse messages.
struct REAPER_FXEMBED_DrawInfo
{
    int context;        // 0 unknown, 1 track panel, 2 mixer panel
    int dpi;            // 24.8 fixed point, 256 = 100 %, 0 unknown
    int mousewheel_amt; // 120 per notch
    double reserved;
    int width, height;
    int mouse_x, mouse_y;
    int flags;
    int reserved2;
    void* spare[6];
};

// Filled in answer to the size query.
struct REAPER_FXEMBED_SizeHints
{
    int preferred_aspect; // 16.16 fixed point, 65536 = 1:1
    int minimum_aspect;
    int reserved[4];
    int min_width, min_height;
    int max_width, max_height;
};

enum : int
{
    REAPER_FXEMBED_WM_IS_SUPPORTED = 0x0000,
    REAPER_FXEMBED_WM_CREATE = 0x0001,
    REAPER_FXEMBED_WM_DESTROY = 0x0002,
    REAPER_FXEMBED_WM_PAINT = 0x000F,
    REAPER_FXEMBED_WM_SETCURSOR = 0x0020,
    REAPER_FXEMBED_WM_GETMINMAXINFO = 0x0024,
    REAPER_FXEMBED_WM_MOUSEMOVE = 0x0200,
    REAPER_FXEMBED_WM_LBUTTONDOWN = 0x0201,
    REAPER_FXEMBED_WM_LBUTTONUP = 0x0202,
    REAPER_FXEMBED_WM_LBUTTONDBLCLK = 0x0203,
    REAPER_FXEMBED_WM_RBUTTONDOWN = 0x0204,
    REAPER_FXEMBED_WM_RBUTTONUP = 0x0205,
    REAPER_FXEMBED_WM_RBUTTONDBLCLK = 0x0206,
    REAPER_FXEMBED_WM_MOUSEWHEEL = 0x020A,
};

enum : int
{
    REAPER_FXEMBED_RETNOTIFY_HANDLED = 0x0000001,
    REAPER_FXEMBED_RETNOTIFY_INVALIDATE = 0x1000000,
};

enum : int
{
    REAPER_FXEMBED_DRAWINFO_FLAG_PAINT_OPTIONAL = 0x1,
    REAPER_FXEMBED_DRAWINFO_FLAG_LBUTTON_CAPTURED = 0x10000,
    REAPER_FXEMBED_DRAWINFO_FLAG_RBUTTON_CAPTURED = 0x20000,
};

// The bitmap's scale factor for high-density displays, 24.8 fixed point, 0
// when unscaled; the data argument is ignored.
constexpr int REAPER_FXEMBED_EXT_GET_ADVISORY_SCALING = 0x2003;

// An input (record) effect's index on its track is offset by this.
constexpr int inputEffectIndexOffset = 0x1000000;

// Functions the host offers by name.
struct MediaTrack;
using TrackFX_GetCount = int (*) (MediaTrack*);
using TrackFX_GetRecCount = int (*) (MediaTrack*);
using TrackFX_GetNamedConfigParm = bool (*) (MediaTrack*, int fx, const char* parmname, char* bufOut,
                                             int bufOut_sz);
using TrackFX_Show = void (*) (MediaTrack*, int index, int showFlag);
constexpr int trackParentKind = 1;
constexpr int showFloatingWindow = 3;

static_assert (sizeof (void*) != 8 || sizeof (REAPER_FXEMBED_DrawInfo) == 96);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, dpi) == 4);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, mousewheel_amt) == 8);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, reserved) == 16);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, width) == 24);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, height) == 28);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, mouse_x) == 32);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, mouse_y) == 36);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, flags) == 40);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, reserved2) == 44);
static_assert (offsetof (REAPER_FXEMBED_DrawInfo, spare) == 48);
static_assert (sizeof (REAPER_FXEMBED_SizeHints) == 40);
static_assert (offsetof (REAPER_FXEMBED_SizeHints, min_width) == 24);
static_assert (offsetof (REAPER_FXEMBED_SizeHints, min_height) == 28);
static_assert (offsetof (REAPER_FXEMBED_SizeHints, max_width) == 32);
static_assert (offsetof (REAPER_FXEMBED_SizeHints, max_height) == 36);
static_assert (sizeof (Steinberg::TPtrInt) == sizeof (void*), "messages carry pointers in their arguments");

} // namespace reaper
