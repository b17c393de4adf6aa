#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// What a test reads back from a media file, through FFmpeg directly.
namespace MediaInspection {

struct Track {
    int index = 0;
    QString type;   // "video", "audio"
    QString codec;  // FFmpeg's codec name: "hevc", "aac", ...
    int width = 0;
    int height = 0;
    int channels = 0;
    int sampleRate = 0;
    qint64 bitRate = 0;
    int packets = 0;
    double firstTime = 0;  // seconds, of the first packet
};

struct File {
    QString container;  // FFmpeg's demuxer names, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    double duration = 0;
    QList<Track> tracks;
    QList<Track> tracksOfType(const QString& type) const;
};

File inspect(const QString& path);

// The track decoded to mono float samples at `sampleRate`.
std::vector<float> decodeMono(const QString& path, int streamIndex, int sampleRate);

// Amplitude of a sine at `frequency` in `samples` (Goertzel), 1.0 for a full-scale sine.
double toneAmplitude(const std::vector<float>& samples, int sampleRate, double frequency);

// Runs a program to its end and gives its output; throws when it fails.
QByteArray run(const QString& program, const QStringList& arguments);

// The name of each audio track, in file order, as ffprobe reads it: MPEG-4
// keeps a track's name in its handler, which players show as the track title.
QStringList audioTrackTitles(const QString& path);

// Makes a media file with the ffmpeg command line; `arguments` come before the output path.
void makeMedia(const QString& path, const QStringList& arguments);

}
