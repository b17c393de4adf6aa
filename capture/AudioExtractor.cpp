#include "capture/AudioExtractor.h"

#include "platform/media/AudioMixReader.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFileWriter.h"
#include "platform/media/SerialQueue.h"

#include <QCoroFuture>
#include <QFile>
#include <QScopeGuard>

namespace {
constexpr int sampleRate = 16000;

void extractNow(const QString& source, const QString& destination)
{
    AudioMixReader reader(source);
    if (reader.audioTrackCount() == 0)
        throw AudioExtractor::ExtractError::noAudioTrack();
    QFile::remove(destination);
    try {
        reader.startReading(sampleRate);
    } catch (const MediaError& error) {
        throw AudioExtractor::ExtractError::readerSetupFailed(error.message());
    }

    std::unique_ptr<MediaFileWriter> writer;
    try {
        writer = std::make_unique<MediaFileWriter>(destination, MediaFileWriter::FileType::m4a);
    } catch (const MediaError& error) {
        throw AudioExtractor::ExtractError::writerSetupFailed(error.message());
    }
    // Any failure from here on removes the partial file: a cut-off extraction
    // must never pass for the whole meeting.
    auto discard = qScopeGuard([&writer, &destination] {
        writer.reset();
        QFile::remove(destination);
    });
    const std::optional<int> input = writer->addAudioInput({1, sampleRate, AudioExtractor::bitsPerSecond, {}});
    if (!input)
        throw AudioExtractor::ExtractError::writerSetupFailed(QStringLiteral("Cannot attach AAC input to writer"));
    if (!writer->startWriting())
        throw AudioExtractor::ExtractError::writerSetupFailed(
            writer->error().value_or(QStringLiteral("startWriting returned false")));
    writer->startSession(0);

    qint64 position = 0;
    for (;;) {
        QByteArray pcm;
        try {
            pcm = reader.readSamples();
        } catch (const MediaError& error) {
            throw AudioExtractor::ExtractError::exportFailed(error.message());
        }
        if (pcm.isEmpty())
            break;
        const AudioSample sample{pcm, sampleRate, 1, position * 1000000 / sampleRate};
        if (!writer->appendAudio(*input, sample))
            throw AudioExtractor::ExtractError::exportFailed(
                writer->error().value_or(QStringLiteral("append failed mid-stream")));
        position += sample.frameCount();
    }
    writer->finishWriting();
    if (writer->status() != MediaFileWriter::Status::completed)
        throw AudioExtractor::ExtractError::exportFailed(writer->error().value_or(
            QStringLiteral("writer status %1").arg(int(writer->status()))));
    discard.dismiss();
}
}

QCoro::Task<> AudioExtractor::extract(QString source, QString destination)
{
    SerialQueue queue("com.mirvel.audio-extract");
    const QFuture<void> done = queue.async([source, destination] { extractNow(source, destination); });
    co_await done;
}
