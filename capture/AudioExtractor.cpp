#include "capture/AudioExtractor.h"

#include "platform/media/AudioMixReader.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFileWriter.h"
#include "platform/media/SerialQueue.h"

#include <QCoroFuture>
#include <QFile>
#include <QScopeGuard>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {
constexpr int sampleRate = 16000;
// About this many seconds of decoded sound wait for the encoder at most.
constexpr std::size_t decodedSecondsAhead = 16;
// Least time between two reports of the progress.
constexpr std::chrono::milliseconds progressInterval{200};

// Passes the time extracted on, no more often than `progressInterval`.
class ProgressReport {
public:
    explicit ProgressReport(AudioExtractor::Progress progress) : m_progress(std::move(progress)) {}

    void extracted(qint64 frames)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!m_progress || now - m_last < progressInterval)
            return;
        m_last = now;
        m_progress(double(frames) / sampleRate);
    }

private:
    AudioExtractor::Progress m_progress;
    // A short extraction is over before it would say anything.
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// Decodes on a thread of its own while the caller encodes, so the two halves of
// the work overlap instead of taking turns. The reader must be started; it is
// the thread's alone until this is destroyed.
class DecodingAhead {
public:
    explicit DecodingAhead(AudioMixReader& reader)
        : m_thread([this, &reader](std::stop_token stop) { run(reader, stop); })
    {
    }

    // The next decoded samples; empty at the end. Rethrows the decoder's failure.
    QByteArray next()
    {
        std::unique_lock lock(m_lock);
        m_filled.wait(lock, [this] { return !m_ready.empty() || m_finished; });
        if (m_ready.empty()) {
            if (m_failure)
                std::rethrow_exception(m_failure);
            return {};
        }
        QByteArray pcm = std::move(m_ready.front());
        m_ready.pop_front();
        m_space.notify_one();
        return pcm;
    }

private:
    void run(AudioMixReader& reader, const std::stop_token& stop)
    {
        std::exception_ptr failure;
        try {
            for (QByteArray pcm = reader.readSamples(); !pcm.isEmpty(); pcm = reader.readSamples()) {
                std::unique_lock lock(m_lock);
                if (!m_space.wait(lock, stop, [this] { return m_ready.size() < decodedSecondsAhead; }))
                    return;  // the encoder gave up
                m_ready.push_back(std::move(pcm));
                m_filled.notify_one();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(m_lock);
        m_failure = failure;
        m_finished = true;
        m_filled.notify_one();
    }

    std::mutex m_lock;
    std::condition_variable m_filled;
    std::condition_variable_any m_space;
    std::deque<QByteArray> m_ready;
    std::exception_ptr m_failure;
    bool m_finished = false;
    std::jthread m_thread;  // last: stopped and joined before the queue it fills goes
};

void extractNow(const QString& source, const QString& destination, const std::stop_token& stop,
                ProgressReport& progress)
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

    DecodingAhead decoded(reader);
    qint64 position = 0;
    for (;;) {
        if (stop.stop_requested())
            throw AudioExtractor::ExtractError::stopped();
        QByteArray pcm;
        try {
            pcm = decoded.next();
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
        progress.extracted(position);
    }
    writer->finishWriting();
    if (writer->status() != MediaFileWriter::Status::completed)
        throw AudioExtractor::ExtractError::exportFailed(writer->error().value_or(
            QStringLiteral("writer status %1").arg(int(writer->status()))));
    discard.dismiss();
}
}

QCoro::Task<> AudioExtractor::extract(QString source, QString destination, std::stop_token stop, Progress progress)
{
    SerialQueue queue("com.mirvel.audio-extract");
    const QFuture<void> done = queue.async([source, destination, stop, progress = std::move(progress)] {
        ProgressReport report(progress);
        extractNow(source, destination, stop, report);
    });
    // Runs in whoever stops the work: it gets control back once the worker has
    // given up and taken its partial file away. The failure the wait would
    // rethrow is this task's to throw, not the stopper's.
    const std::stop_callback waitForCleanup(stop, [future = done]() mutable {
        try {
            future.waitForFinished();
        } catch (...) {
        }
    });
    co_await done;
}
