#pragma once

#include <cstdlib>

namespace tolvo::editorsession
{

// For programs that paint the editor into images and never show a window.
// The framework opens an X display the first time a component needs one and,
// when DISPLAY is unset, falls back to display :0, which may be a virtual
// server of some other test that vanishes, taking this process with it. A
// display that cannot exist keeps such a program off every screen. Call it
// before the framework starts.
inline void keepOffScreen()
{
    ::setenv ("DISPLAY", ":99999", 1);
}

} // namespace tolvo::editorsession
