#pragma once

#include "platform/media/MediaSample.h"

#include <chrono>
#include <functional>

// A running source of screen frames at the output size, stamped with the wall
// clock, delivered on the source's own thread.
class ScreenFeed {
public:
    virtual ~ScreenFeed() = default;
    virtual void start(std::function<void(VideoSample)> onFrame) = 0;
    // Returns once no frame is delivered any more.
    virtual void stop() = 0;
    // Keeps what was recorded up to `timeUs` (wall clock, microseconds), then stops.
    virtual void stopAfter(qint64 timeUs, std::chrono::milliseconds timeout) = 0;
};
