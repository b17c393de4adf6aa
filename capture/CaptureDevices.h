#pragma once

#include "platform/media/AudioDevices.h"
#include "platform/media/AudioGrabber.h"
#include "platform/media/ScreenCastGrabber.h"
#include "platform/media/ScreenGrabber.h"

#include <functional>
#include <memory>
#include <optional>

// How a capture finds and opens its devices. The application object hands the
// capture manager the system's own; a test may stand in its own. Every function
// blocks and runs on a worker thread; an open throws the device's own error
// (MediaError, ScreenCastError).
struct CaptureDevices {
    // The monitor of the default output, and the default input; nothing when absent,
    // MediaError when the sound server cannot be reached.
    std::function<std::optional<AudioSourceInfo>()> systemOutput;
    std::function<std::optional<AudioSourceInfo>()> microphone;
    std::function<std::unique_ptr<AudioGrabber>(const AudioSourceInfo&)> openAudio;
    // One area of an X11 screen, and the screen the desktop's portal grants (Wayland).
    std::function<std::unique_ptr<ScreenGrabber>(const ScreenGrabber::Settings&)> openScreen;
    std::function<std::unique_ptr<ScreenCastGrabber>(const ScreenCastGrabber::Settings&)> openScreenCast;

    // The sound server's sources, the X display and the desktop's portal.
    static CaptureDevices system();
};
