#pragma once

#include "platform/media/ScreenFeed.h"

#include <QRect>

#include <memory>

class DeviceReader;
class FrameFitter;

// Grabs one area of the X screen at a fixed frame rate, cursor included, and
// scales each image to fit the output size (centred, black borders where the
// aspect ratios differ), on its own thread.
class ScreenGrabber : public ScreenFeed {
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
    ~ScreenGrabber() override;

    void start(std::function<void(VideoSample)> onFrame) override;
    void stop() override;
    void stopAfter(qint64 timeUs, std::chrono::milliseconds timeout) override;

private:
    Settings m_settings;
    std::unique_ptr<DeviceReader> m_reader;
    std::unique_ptr<FrameFitter> m_fitter;
};
