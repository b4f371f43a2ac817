// Looks at and closes real X windows for the desktop tests, the way a person
// and a window manager would: through the X server, whoever owns the window.
//
//   tolvo_window_tool shot WINDOW_ID FILE.png [X Y WIDTH HEIGHT]
//       Captures the window (or that area of it, in window coordinates) as the
//       server shows it, child windows included, and writes it as a PNG.
//       Prints the size, the number of distinct colours, the commonest colour
//       and its share, and a checksum of the pixels, so scripts can tell
//       whether an area changed. Exits 3 when the capture is one flat colour,
//       give or take a few stray pixels (it covers over 99 % of them): a
//       window that has not painted, or has only begun to.
//   tolvo_window_tool close WINDOW_ID
//       Sends the window the WM_DELETE_WINDOW message a window manager's close
//       button sends. Exits 3 when the window does not take that message.
//   tolvo_window_tool frame WINDOW_ID
//       Prints "X Y WIDTH HEIGHT" of the window as the screen has it with its
//       window manager's frame: the root window's child that holds it (the
//       window itself without a window manager).
//   tolvo_window_tool wait-wm SECONDS
//       Waits until a window manager runs on the display and frames a new
//       window, which it does only some time after it announces itself. Exits
//       3 when none does in time.
//   tolvo_window_tool wm-atoms
//       Makes the atoms a window manager makes when it starts (WM_PROTOCOLS,
//       WM_DELETE_WINDOW and the like). The framework looks these up only if
//       they exist when a program opens the display, so on a server without a
//       window manager its windows would not take WM_DELETE_WINDOW. Run it
//       before the program starts, on a server started with -noreset, which
//       keeps atoms after their maker disconnects.
//
// Window IDs are decimal, as xdotool prints them, or hexadecimal with 0x.
// Exits 2 on bad arguments or X errors.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace
{
constexpr int usageError = 2;
constexpr int refused = 3;

// A window that has only begun to paint can show a stray pixel or two of its
// own on a plain background; it is still flat.
constexpr double flatShare = 0.99;

// The first X error since the last check. Xlib's default handler would end the
// process; a window that went away is a result to report, not a crash.
std::string lastXError;

int recordXError (Display* display, XErrorEvent* event)
{
    if (lastXError.empty())
    {
        std::array<char, 256> text{};
        XGetErrorText (display, event->error_code, text.data(), static_cast<int> (text.size()));
        lastXError = text.data();
    }
    return 0;
}

std::optional<long> parseNumber (const char* text)
{
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol (text, &end, 0);
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    return value;
}

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // rows top to bottom, three bytes a pixel
};

// A PNG needs only a zlib stream, and stored (uncompressed) deflate blocks are
// a valid one; the files are larger, but the writer has no dependencies.
class PngWriter
{
public:
    static bool write (const Picture& picture, const std::string& path)
    {
        std::vector<std::uint8_t> raw;
        raw.reserve (static_cast<size_t> (picture.height) * (1 + 3 * static_cast<size_t> (picture.width)));
        const size_t rowBytes = 3 * static_cast<size_t> (picture.width);
        for (int y = 0; y < picture.height; ++y)
        {
            raw.push_back (0); // filter: none
            const auto* row = picture.rgb.data() + static_cast<size_t> (y) * rowBytes;
            raw.insert (raw.end(), row, row + rowBytes);
        }

        // A picture has at least one row, so there is at least one block.
        std::vector<std::uint8_t> zlib{ 0x78, 0x01 };
        for (size_t start = 0; start < raw.size(); start += maxStoredBlock)
        {
            const size_t length = std::min (maxStoredBlock, raw.size() - start);
            const bool last = start + length == raw.size();
            zlib.push_back (last ? 1 : 0);
            zlib.push_back (static_cast<std::uint8_t> (length & 0xff));
            zlib.push_back (static_cast<std::uint8_t> (length >> 8));
            zlib.push_back (static_cast<std::uint8_t> (~length & 0xff));
            zlib.push_back (static_cast<std::uint8_t> ((~length >> 8) & 0xff));
            zlib.insert (zlib.end(), raw.begin() + static_cast<long> (start),
                         raw.begin() + static_cast<long> (start + length));
        }
        appendBigEndian (zlib, adler32 (raw));

        std::vector<std::uint8_t> header;
        appendBigEndian (header, static_cast<std::uint32_t> (picture.width));
        appendBigEndian (header, static_cast<std::uint32_t> (picture.height));
        header.insert (header.end(), { 8, 2, 0, 0, 0 }); // 8 bits, RGB, deflate, no filter, no interlace

        std::vector<std::uint8_t> file{ 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        appendChunk (file, "IHDR", header);
        appendChunk (file, "IDAT", zlib);
        appendChunk (file, "IEND", {});

        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (file.data()), static_cast<std::streamsize> (file.size()));
        return static_cast<bool> (out);
    }

private:
    static constexpr size_t maxStoredBlock = 65535;

    static void appendBigEndian (std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back (static_cast<std::uint8_t> (value >> shift));
    }

    static std::uint32_t adler32 (const std::vector<std::uint8_t>& data)
    {
        std::uint32_t a = 1, b = 0;
        for (const auto byte : data)
        {
            a = (a + byte) % 65521;
            b = (b + a) % 65521;
        }
        return (b << 16) | a;
    }

    static std::uint32_t crc32 (const std::uint8_t* data, size_t size, std::uint32_t crc = 0xffffffffu)
    {
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return crc;
    }

    static void appendChunk (std::vector<std::uint8_t>& out, const char* type,
                             const std::vector<std::uint8_t>& data)
    {
        appendBigEndian (out, static_cast<std::uint32_t> (data.size()));
        const auto typeStart = out.size();
        out.insert (out.end(), type, type + 4);
        out.insert (out.end(), data.begin(), data.end());
        const auto crc = crc32 (out.data() + typeStart, out.size() - typeStart) ^ 0xffffffffu;
        appendBigEndian (out, crc);
    }
};

// Where a channel sits in a pixel value, from the visual's mask.
struct Channel
{
    explicit Channel (unsigned long maskIn) : mask (maskIn)
    {
        while (mask != 0 && ((mask >> shift) & 1u) == 0)
            ++shift;
        while (((mask >> shift) >> bits) & 1u)
            ++bits;
    }

    std::uint8_t from (unsigned long pixel) const
    {
        if (bits == 0)
            return 0;
        const unsigned long value = (pixel & mask) >> shift;
        const unsigned long largest = (1ul << bits) - 1;
        return static_cast<std::uint8_t> ((value * 255 + largest / 2) / largest);
    }

    unsigned long mask;
    int shift = 0;
    int bits = 0;
};

int shotWindow (Display* display, Window window, const std::string& path, const char* const* area)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || !lastXError.empty())
    {
        std::fprintf (stderr, "no window 0x%lx: %s\n", window, lastXError.c_str());
        return usageError;
    }
    if (attributes.map_state != IsViewable)
    {
        std::fprintf (stderr, "window 0x%lx is not viewable, so the server shows nothing of it\n", window);
        return usageError;
    }

    int x = 0, y = 0, width = attributes.width, height = attributes.height;
    if (area != nullptr)
    {
        const auto ax = parseNumber (area[0]), ay = parseNumber (area[1]);
        const auto aw = parseNumber (area[2]), ah = parseNumber (area[3]);
        if (!ax || !ay || !aw || !ah || *ax < 0 || *ay < 0 || *aw < 1 || *ah < 1 ||
            *ax + *aw > attributes.width || *ay + *ah > attributes.height)
        {
            std::fprintf (stderr, "the area must be numbers inside the window's %dx%d\n", attributes.width,
                          attributes.height);
            return usageError;
        }
        x = static_cast<int> (*ax);
        y = static_cast<int> (*ay);
        width = static_cast<int> (*aw);
        height = static_cast<int> (*ah);
    }

    XImage* image = XGetImage (display, window, x, y, static_cast<unsigned> (width),
                               static_cast<unsigned> (height), AllPlanes, ZPixmap);
    XSync (display, False);
    if (image == nullptr || !lastXError.empty())
    {
        // The server refuses areas that are not all on the screen.
        std::fprintf (stderr, "cannot capture window 0x%lx (is all of it on the screen?): %s\n", window,
                      lastXError.c_str());
        if (image != nullptr)
            XDestroyImage (image);
        return usageError;
    }

    const Channel red (image->red_mask), green (image->green_mask), blue (image->blue_mask);
    Picture picture{ width, height, {} };
    picture.rgb.reserve (static_cast<size_t> (width) * static_cast<size_t> (height) * 3);
    std::unordered_map<std::uint32_t, size_t> colours;
    std::uint64_t checksum = 0xcbf29ce484222325ull; // FNV-1a over the RGB bytes
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
        {
            const unsigned long pixel = XGetPixel (image, column, row);
            const std::uint8_t rgb[3] = { red.from (pixel), green.from (pixel), blue.from (pixel) };
            for (const auto byte : rgb)
            {
                picture.rgb.push_back (byte);
                checksum = (checksum ^ byte) * 0x100000001b3ull;
            }
            ++colours[static_cast<std::uint32_t> (rgb[0] << 16 | rgb[1] << 8 | rgb[2])];
        }
    XDestroyImage (image);

    if (!PngWriter::write (picture, path))
    {
        std::fprintf (stderr, "cannot write %s\n", path.c_str());
        return usageError;
    }

    const auto commonest = std::max_element (
        colours.begin(), colours.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
    const double share = static_cast<double> (commonest->second) / (static_cast<double> (width) * height);
    std::printf ("size %dx%d colours %zu commonest #%06x %.1f%% checksum %016llx\n", width, height,
                 colours.size(), commonest->first, 100.0 * share, static_cast<unsigned long long> (checksum));
    if (share > flatShare)
    {
        std::printf ("FLAT: the capture is the colour #%06x but for %zu pixels\n", commonest->first,
                     static_cast<size_t> (width) * static_cast<size_t> (height) - commonest->second);
        return refused;
    }
    return 0;
}

int closeWindow (Display* display, Window window)
{
    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    // A window manager sends the message only to windows that ask for it.
    Atom* taken = nullptr;
    int count = 0;
    bool takesDelete = false;
    if (XGetWMProtocols (display, window, &taken, &count) != 0)
    {
        for (int i = 0; i < count; ++i)
            takesDelete = takesDelete || taken[i] == deleteWindow;
        XFree (taken);
    }
    XSync (display, False);
    if (!lastXError.empty())
    {
        std::fprintf (stderr, "no window 0x%lx: %s\n", window, lastXError.c_str());
        return usageError;
    }
    if (!takesDelete)
    {
        std::printf ("window 0x%lx does not take WM_DELETE_WINDOW\n", window);
        return refused;
    }

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    if (!lastXError.empty())
    {
        std::fprintf (stderr, "cannot send to window 0x%lx: %s\n", window, lastXError.c_str());
        return usageError;
    }
    std::printf ("sent WM_DELETE_WINDOW to 0x%lx\n", window);
    return 0;
}

// The root window's child that holds a window: its window manager's frame,
// or the window itself.
Window topLevelOf (Display* display, Window window)
{
    for (;;)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree (children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

int printFrame (Display* display, Window window)
{
    const auto top = topLevelOf (display, window);
    XWindowAttributes attributes{};
    if (top == 0 || XGetWindowAttributes (display, top, &attributes) == 0 || !lastXError.empty())
    {
        std::fprintf (stderr, "no window 0x%lx: %s\n", window, lastXError.c_str());
        return usageError;
    }
    const int border = attributes.border_width;
    std::printf ("%d %d %d %d\n", attributes.x, attributes.y, attributes.width + 2 * border,
                 attributes.height + 2 * border);
    return 0;
}

int waitForWindowManager (Display* display, long seconds)
{
    const Window probe = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow (display, probe);
    XSync (display, False);
    bool framed = false;
    for (long wait = 0; wait < seconds * 200 && !framed; ++wait)
    {
        framed = topLevelOf (display, probe) != probe;
        if (!framed)
            usleep (5000);
    }
    XDestroyWindow (display, probe);
    XSync (display, False);
    if (!framed)
        std::printf ("no window manager framed a window in %ld s\n", seconds);
    return framed ? 0 : refused;
}

int makeWindowManagerAtoms (Display* display)
{
    static const char* const names[] = { "WM_PROTOCOLS",        "WM_DELETE_WINDOW", "WM_TAKE_FOCUS",
                                         "_NET_WM_PING",        "WM_CHANGE_STATE",  "WM_STATE",
                                         "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",    "_NET_WM_STATE_HIDDEN" };
    for (const auto* name : names)
        if (XInternAtom (display, name, False) == None)
        {
            std::fprintf (stderr, "cannot make the atom %s\n", name);
            return usageError;
        }
    XSync (display, False);
    return lastXError.empty() ? 0 : usageError;
}

int usage()
{
    std::fprintf (stderr, "usage: tolvo_window_tool shot WINDOW_ID FILE.png [X Y WIDTH HEIGHT]\n"
                          "       tolvo_window_tool close WINDOW_ID\n"
                          "       tolvo_window_tool frame WINDOW_ID\n"
                          "       tolvo_window_tool wait-wm SECONDS\n"
                          "       tolvo_window_tool wm-atoms\n");
    return usageError;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const auto id = argc >= 3 ? parseNumber (argv[2]) : std::nullopt;
    const bool isShot = command == "shot" && (argc == 4 || argc == 8) && id && *id > 0;
    const bool isClose = command == "close" && argc == 3 && id && *id > 0;
    const bool isAtoms = command == "wm-atoms" && argc == 2;
    const bool isFrame = command == "frame" && argc == 3 && id && *id > 0;
    const bool isWait = command == "wait-wm" && argc == 3 && id && *id > 0;
    if (!isShot && !isClose && !isAtoms && !isFrame && !isWait)
        return usage();

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        const char* name = std::getenv ("DISPLAY");
        std::fprintf (stderr, "cannot open the X display '%s'\n", name != nullptr ? name : "");
        return usageError;
    }
    XSetErrorHandler (recordXError);

    int result = usageError;
    if (isAtoms)
        result = makeWindowManagerAtoms (display);
    else if (isFrame)
        result = printFrame (display, static_cast<Window> (*id));
    else if (isWait)
        result = waitForWindowManager (display, *id);
    else if (isShot)
        result = shotWindow (display, static_cast<Window> (*id), argv[3], argc == 8 ? argv + 4 : nullptr);
    else
        result = closeWindow (display, static_cast<Window> (*id));
    XCloseDisplay (display);
    return result;
}
