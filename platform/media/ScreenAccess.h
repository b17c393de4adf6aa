#pragma once

// How this desktop session lets the program record the screen. A Wayland
// session grants nothing to X11 grabbing, even through Xwayland: there the
// desktop's ScreenCast portal hands a screen over through PipeWire.
namespace ScreenAccess {
enum class Route { x11, portal };
Route route();
// X11: the display (DISPLAY) answers. Portal: the session bus has a portal
// that offers screen casts. Blocking.
bool preflight();
}
