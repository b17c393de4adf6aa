#pragma once

#include "platform/media/FfmpegSupport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Reads one capture device (x11grab, pulse) on its own thread and hands every
// packet, still in the device's format, to a callback on that thread.
class DeviceReader {
public:
    // Opens the device; throws MediaError. `probeStream` reads the first
    // packets to learn the stream's format: without it a source whose codec
    // the demuxer wants to probe (pulse) holds its packets back for seconds.
    DeviceReader(const char* formatName, const QString& url, AVDictionary** options, bool probeStream);
    ~DeviceReader();

    const AVCodecParameters& parameters() const { return *m_input->streams[0]->codecpar; }
    AVRational timeBase() const { return m_input->streams[0]->time_base; }

    void start(std::function<void(const AVPacket&)> onPacket);
    // Returns once the thread has ended; no callback runs afterwards.
    void stop();
    // Goes on until the device has handed over what it recorded up to
    // `timeUs` (wall clock, microseconds), which a sound server may deliver
    // late, or for `timeout` at most; then as stop().
    void stopAfter(qint64 timeUs, std::chrono::milliseconds timeout);

private:
    void run();
    bool interrupted() const;

    ffmpeg::Input m_input;
    std::function<void(const AVPacket&)> m_onPacket;
    std::atomic<bool> m_stopping = false;
    std::atomic<qint64> m_stopAfterUs = 0;       // 0: no drain asked for
    std::atomic<qint64> m_drainDeadlineUs = 0;
    std::thread m_thread;
};
