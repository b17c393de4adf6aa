#pragma once

// Whether this session lets the program grab the screen: an X11 session whose
// display (DISPLAY) answers. A Wayland session grants nothing to X11 grabbing,
// even through Xwayland, so it counts as not granted.
namespace ScreenAccess {
bool preflight();
}
