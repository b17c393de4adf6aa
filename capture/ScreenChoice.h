#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class ModelPreferences;

// The screen of a Wayland session: the desktop grants it through its
// ScreenCast portal, and the grant is kept in the settings (see CaptureManager).
namespace ScreenChoice {
// Whether this session's screen comes from the desktop's portal (Wayland)
// rather than from the X11 displays.
bool isGrantedByDesktop();

// "Screen shared by the desktop — 1280×720"; nothing while no grant is kept.
std::optional<QString> grantedScreenLabel(const ModelPreferences& prefs);

// Shows the desktop's screen chooser now, whatever was granted before, and
// keeps the screen picked for the next recordings. Main thread; throws
// ScreenCastError when the desktop gives none, its text saying the screen
// kept before stays.
QCoro::Task<> chooseAgain(ModelPreferences& prefs, std::chrono::milliseconds timeout = std::chrono::seconds(90));
}
