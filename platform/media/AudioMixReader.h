#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Decodes every audio track of a media file and mixes them into one mono
// track: each track at full volume, summed, clipped. The mix starts at the
// file's time zero; a track that starts later is preceded by silence.
class AudioMixReader {
public:
    // Opens the file; throws MediaError when it cannot be read.
    explicit AudioMixReader(const QString& path);
    ~AudioMixReader();

    int audioTrackCount() const;

    // Prepares the decoders for `sampleRate` mono output; throws MediaError.
    void startReading(int sampleRate);
    // The next mixed samples as signed 16-bit PCM; empty once the file is read
    // to its end. Throws MediaError when the file cannot be read or decoded to
    // its end.
    QByteArray readSamples();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
