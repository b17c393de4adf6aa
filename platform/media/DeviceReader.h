#pragma once

#include "platform/media/FfmpegSupport.h"

#include <atomic>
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

private:
    void run();

    ffmpeg::Input m_input;
    std::function<void(const AVPacket&)> m_onPacket;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};
