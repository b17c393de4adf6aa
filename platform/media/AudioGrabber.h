#pragma once

#include "platform/media/AudioDevices.h"
#include "platform/media/MediaSample.h"

#include <chrono>
#include <functional>
#include <memory>

class DeviceReader;

// Records one PulseAudio source in its own sample format, on its own thread.
class AudioGrabber {
public:
    // Connects to the source; throws MediaError.
    explicit AudioGrabber(const AudioSourceInfo& source);
    ~AudioGrabber();

    void start(std::function<void(AudioSample)> onBuffer);
    void stop();
    // Keeps what was recorded up to `timeUs` (wall clock, microseconds), then stops.
    void stopAfter(qint64 timeUs, std::chrono::milliseconds timeout);

private:
    std::unique_ptr<DeviceReader> m_reader;
    int m_sampleRate = 0;
    int m_channels = 0;
};
