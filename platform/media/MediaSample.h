#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

struct AVFrame;

// Times are microseconds of the system's wall clock, the one clock the screen
// and audio devices stamp their data with.

// One screen image in planar YUV 4:2:0, already at the size it is encoded at.
struct VideoSample {
    std::shared_ptr<AVFrame> frame;
    qint64 timeUs = 0;
    // A black image of that size (its width and height are rounded up to even numbers).
    static VideoSample black(int width, int height, qint64 timeUs);
};

// Interleaved signed 16-bit PCM.
struct AudioSample {
    QByteArray pcm;
    int sampleRate = 0;
    int channels = 0;
    qint64 timeUs = 0;
    int frameCount() const { return channels > 0 ? static_cast<int>(pcm.size() / (2 * channels)) : 0; }
};
