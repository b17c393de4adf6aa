#pragma once

#include "platform/media/MediaSample.h"

#include <QRect>

#include <chrono>
#include <functional>
#include <memory>

class DeviceReader;

// Grabs one area of the X screen at a fixed frame rate, cursor included, and
// scales each image to fit the output size (centred, black borders where the
// aspect ratios differ), on its own thread.
class ScreenGrabber {
public:
    struct Settings {
        QRect area;
        int outputWidth = 0;
        int outputHeight = 0;
        int framesPerSecond = 0;
    };

    // Connects to the X display; throws MediaError (kind screenAccess when the
    // display refuses).
    explicit ScreenGrabber(const Settings& settings);
    ~ScreenGrabber();

    void start(std::function<void(VideoSample)> onFrame);
    void stop();
    // Keeps what was recorded up to `timeUs` (wall clock, microseconds), then stops.
    void stopAfter(qint64 timeUs, std::chrono::milliseconds timeout);

private:
    struct Scaling;
    Settings m_settings;
    std::unique_ptr<DeviceReader> m_reader;
    std::unique_ptr<Scaling> m_scaling;
};
