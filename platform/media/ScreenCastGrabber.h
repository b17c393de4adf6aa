#pragma once

#include "platform/media/ScreenCastSession.h"
#include "platform/media/ScreenFeed.h"

#include <QSize>
#include <QString>

#include <chrono>
#include <memory>

// Records the screen that the desktop's ScreenCast portal grants (a Wayland
// session), read from its PipeWire stream and scaled to fit the output size
// like the X11 grabber's frames.
//
// The compositor sends a frame only when the screen changes, so the grabber
// hands on the newest frame at a steady rate of its own, stamped with the wall
// clock of each beat: a still screen still fills every frame slot. Frames
// arrive on PipeWire's thread; the beat runs on a thread of the grabber's own.
class ScreenCastGrabber : public ScreenFeed {
public:
    struct Settings {
        int outputWidth = 0;
        int outputHeight = 0;
        int framesPerSecond = 0;
        ScreenCastSession::Request request;
    };

    // Asks the portal for the screen (the desktop may show its chooser) and
    // connects to its stream; blocks, so it belongs on a worker thread. Throws
    // ScreenCastError.
    explicit ScreenCastGrabber(const Settings& settings);
    ~ScreenCastGrabber() override;

    // What restores this grant in a later recording; empty when the portal gave none.
    const QString& restoreToken() const;
    // The granted screen's size in pixels; empty when the portal did not say.
    QSize screenSize() const;

    void start(std::function<void(VideoSample)> onFrame) override;
    void stop() override;
    void stopAfter(qint64 timeUs, std::chrono::milliseconds timeout) override;

private:
    struct Stream;
    struct Beat;
    std::unique_ptr<ScreenCastSession> m_session;
    std::unique_ptr<Stream> m_stream;
    std::unique_ptr<Beat> m_beat;
    std::chrono::microseconds m_beatPeriod;
};
