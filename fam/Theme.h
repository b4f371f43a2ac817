#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace fam
{

// The eight colour roles, in the order of a theme's colours, of the theme
// editor's swatches and of the attributes in a theme file.
enum class ThemeRole : int
{
    fondo,
    panel,
    placa,
    acento,
    destacado,
    texto,
    rotulos,
    secundario
};

inline constexpr int themeRoleCount = 8;

struct ThemeRoleInfo
{
    const char* key;
    const char* spanishLabel;
    const char* englishLabel;
};

inline constexpr std::array<ThemeRoleInfo, themeRoleCount> themeRoles{ {
    { "fondo", "Fondo", "Background" },
    { "panel", "Panel", "Panel" },
    { "placa", "Placas", "Plates" },
    { "acento", "Acento", "Accent" },
    { "destacado", "Destacado", "Highlight" },
    { "texto", "Texto", "Text" },
    { "rotulos", "R\xc3\xb3tulos", "Labels" },
    { "secundario", "Secundario", "Secondary" },
} };

using ThemeColours = std::array<juce::uint32, themeRoleCount>;

// A name and one opaque ARGB colour per role.
struct Theme
{
    juce::String name;
    ThemeColours colours{};

    bool operator== (const Theme&) const = default;

    juce::Colour colour (ThemeRole role) const noexcept
    {
        return juce::Colour (colours[static_cast<size_t> (role)]);
    }
    void setColour (ThemeRole role, juce::Colour c) noexcept
    {
        colours[static_cast<size_t> (role)] = c.withAlpha (static_cast<juce::uint8> (0xff)).getARGB();
    }
};

// The palette's colours when no other theme is chosen.
inline constexpr ThemeColours factoryColours{ 0xff0a0d14, 0xff111623, 0xff1b2233, 0xffff6f61,
                                              0xffe9edf5, 0xffe9edf5, 0xff7d879c, 0xff3fd6c1 };
// The factory border is its own colour, not the one a theme's plates and
// labels would give.
inline constexpr juce::uint32 factoryBorde = 0xff283044;
inline constexpr juce::uint32 avisoColour = 0xffffc53d;

struct FamilyTheme
{
    const char* key;
    const char* spanishName;
    const char* englishName;
    ThemeColours colours;
};

// The themes shared by the maker's plug-in family, in theme-menu order.
// clang-format off
inline constexpr std::array<FamilyTheme, 6> familyThemes{ {
    { "jade",    "Jade",              "Jade",              { 0xff0b1311, 0xff131d1a, 0xff1c2a26, 0xff2fc08a, 0xffeef5f1, 0xffc3d0ca, 0xff7d8a85, 0xff86928d } },
    { "velmora", "Velmora Mastering", "Velmora Mastering", { 0xff1f2827, 0xff2b3534, 0xff3b4746, 0xfff797b7, 0xfffaf4d2, 0xffe9eceb, 0xff9fb3b1, 0xff8fc3c0 } },
    { "hielo",   "Hielo",             "Ice",               { 0xff0e1012, 0xff171a1d, 0xff22262a, 0xffe6ecf2, 0xffffffff, 0xffc9d0d6, 0xff7a8289, 0xff6f7a84 } },
    { "fucsia",  "Fucsia",            "Fuchsia",           { 0xff120b12, 0xff1c121c, 0xff2a1c2a, 0xffe04ad6, 0xfff6eef6, 0xffd4c6d4, 0xff8a7a8a, 0xff8f8394 } },
    { "ambar",   "Ambar",             "Amber",             { 0xff100e0c, 0xff1a1714, 0xff25201b, 0xffe8a23a, 0xfff2efe8, 0xffcfc7bb, 0xff8a847b, 0xff8f8a83 } },
    { "claro",   "Claro",             "Light",             { 0xffdfe3df, 0xfff4f5f2, 0xffd3d9d4, 0xff16996a, 0xff15201c, 0xff2b3534, 0xff66726d, 0xff8d9893 } },
} };
// clang-format on

inline constexpr const char* familyRefPrefix = "familia:";

// The process-wide colours every editor and embedded view paints with. Only
// the message thread writes them; another thread may read a mix of old and
// new colours for one frame, which is harmless, so each colour is a relaxed
// atomic rather than a locked value.
class ThemePalette
{
public:
    juce::Colour operator[] (ThemeRole role) const noexcept
    {
        return load (roles[static_cast<size_t> (role)]);
    }
    juce::Colour borde() const noexcept { return load (border); }
    juce::Colour aviso() const noexcept { return juce::Colour (avisoColour); }

    ThemeColours roleColours() const noexcept;

    // The eight role colours, with the border derived from them.
    void setRoleColours (const ThemeColours& colours) noexcept;
    // The factory colours, with the factory border.
    void setFactory() noexcept;

private:
    static juce::Colour load (const std::atomic<juce::uint32>& c) noexcept
    {
        return juce::Colour (c.load (std::memory_order_relaxed));
    }

    std::array<std::atomic<juce::uint32>, themeRoleCount> roles{ factoryColours[0], factoryColours[1],
                                                                 factoryColours[2], factoryColours[3],
                                                                 factoryColours[4], factoryColours[5],
                                                                 factoryColours[6], factoryColours[7] };
    std::atomic<juce::uint32> border{ factoryBorde };
};

ThemePalette& themePalette() noexcept;

// The active theme reference: empty for the factory theme, "familia:" and a
// family key, or the file name of a theme file in the themes folder.
juce::String currentThemeRef();

// Counts selections and reloads of a theme in this process; 0 until the stored
// theme is first loaded. Open editors compare it with the value they last
// applied.
int themeGeneration() noexcept;

Theme factoryTheme();

// Live preview: sets the palette's role colours and border, nothing else.
void applyTheme (const Theme& theme);

// Makes the theme stored in the user settings current, or the factory theme
// when the stored reference no longer resolves.
void loadStoredTheme();

void selectFactoryTheme();
void selectFamilyTheme (int index);
// False, with nothing changed, when the file is not a readable theme.
bool selectThemeFile (const juce::File& file);

// What is active now, with any live edits, named as the menu names it.
Theme currentTheme();

int familyThemeIndex (const juce::String& reference);
Theme familyTheme (int index, bool english);
std::optional<Theme> resolveThemeRef (const juce::String& reference, bool english);

// The family emblem with its cut-outs in the current background colour.
std::unique_ptr<juce::Drawable> themedEmblem();

} // namespace fam
