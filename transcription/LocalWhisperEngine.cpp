/*
 * Runs local Whisper transcription as coroutines on the main thread. `transcribe` first awaits
 * `loadPipeline`, which finds a complete model folder under the base folder, then builds and loads
 * a recognizer on the worker pool and keeps it in `m_pipeline` for later jobs. The audio is then
 * decoded to 16 kHz mono samples and recognized on the worker pool, with per-window progress
 * reported from there. The raw results are mapped back on the main thread into a transcript of
 * joined texts and cleaned, timed segments. The static helpers hold the pure steps: decoding
 * options, progress fractions and result mapping.
 */
#include "transcription/LocalWhisperEngine.h"

#include "platform/Background.h"
#include "transcription/AudioSamples.h"
#include "transcription/WhisperModelFiles.h"
#include "transcription/WhisperRecognizer.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {
const QString transcribingMessage = QStringLiteral("Transcribing locally…");
// Progress assumes one window per 30 seconds of audio, so window 2 of a 120-second file reports
// (2+1)*30/120 = 0.75.
constexpr double windowSeconds = 30;

// Progress callbacks are optional; an empty one is skipped rather than called.
void report(const TranscriptionProgress& progress, std::optional<double> fraction, const QString& message)
{
    if (progress)
        progress(TranscriptionPhase::processing(fraction, message));
}

struct Recognition {
    std::vector<SpeechRecognizer::Result> results;
};
}

LocalWhisperEngine::LocalWhisperEngine(LocalWhisperModel model, RecognizerFactory makeRecognizer, QString baseFolder)
    : m_model(model), m_makeRecognizer(std::move(makeRecognizer)), m_baseFolder(std::move(baseFolder))
{
    // The result is not checked: if the folder cannot be made, the model search simply finds
    // nothing.
    QDir().mkpath(m_baseFolder);
}

std::unique_ptr<SpeechRecognizer> LocalWhisperEngine::defaultRecognizer()
{
    return std::make_unique<WhisperRecognizer>();
}

QString LocalWhisperEngine::notDownloadedText(LocalWhisperModel model)
{
    return QStringLiteral("Local Whisper model isn't downloaded yet. Open Settings → Transcription to download it "
                          "(one-time, %1).")
        .arg(downloadSize(model));
}

QCoro::Task<bool> LocalWhisperEngine::isReady()
{
    co_return localModelFolder().has_value();
}

std::optional<QString> LocalWhisperEngine::localModelFolder() const
{
    const QString name = rawValue(m_model);
    // Every subfolder at any depth is walked, so a model inside an extra wrapper folder is still
    // found. The first complete match in iteration order wins, and a folder with the right name
    // but missing files is passed over.
    QDirIterator walk(m_baseFolder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo item = walk.nextFileInfo();
        if (item.fileName() != name)
            continue;
        if (WhisperModelFiles::isComplete(item.filePath()))
            return item.filePath();
    }
    return std::nullopt;
}

QCoro::Task<> LocalWhisperEngine::loadPipeline(TranscriptionProgress progress)
{
    // Once a recognizer is held, no message is reported and the disk is not probed again. A load
    // that threw left m_pipeline empty, so the next call tries again.
    if (m_pipeline)
        co_return;
    const std::optional<QString> folder = localModelFolder();
    // The loading message is reported before the missing-model check, so the user sees which
    // download is needed just before the error arrives.
    report(progress, std::nullopt,
           folder ? QStringLiteral("Loading local Whisper model…")
                  : QStringLiteral("Loading local Whisper model (first run will download %1)…").arg(downloadSize(m_model)));
    if (!folder)
        throw TranscriptionEngineError::notReady(notDownloadedText(m_model));
    // The factory and path are copied into the lambda, so the worker thread never reads the
    // engine's members. The recognizer is only assigned to m_pipeline back on the main thread,
    // after the await.
    auto loading = runInBackground([makeRecognizer = m_makeRecognizer, path = folder->toStdString()] {
        std::shared_ptr<SpeechRecognizer> recognizer = makeRecognizer();
        recognizer->load(path);
        return recognizer;
    });
    m_pipeline = co_await loading;
}

QCoro::Task<TranscriptionResult> LocalWhisperEngine::transcribe(QString audioPath, std::optional<QString> language,
                                                                TranscriptionProgress progress, std::stop_token stop)
{
    auto loading = loadPipeline(progress);
    co_await loading;
    if (!m_pipeline)
        throw TranscriptionEngineError::engineUnavailable(QStringLiteral("Local Whisper (") + displayName(m_model) + u')');
    report(progress, std::nullopt, transcribingMessage);

    // The copied shared_ptr keeps the recognizer alive on the worker for the whole task. Progress
    // and stop are copied in alongside it.
    auto recognizing = runInBackground([recognizer = m_pipeline, audioPath, options = decodingOptions(language),
                                        progress, stop] {
        const std::vector<float> samples = readMonoSamples16k(audioPath);
        // The duration in seconds comes from the sample count, e.g. 1,920,000 samples at 16,000
        // per second is 120 s.
        const double duration = double(samples.size()) / SpeechRecognizer::sampleRate;
        const auto onWindow = [&progress, duration](int index) {
            // This is called from the worker thread for each window. Nothing is reported when the
            // duration is zero.
            if (const std::optional<double> fraction = windowFraction(index, duration))
                report(progress, fraction, transcribingMessage);
        };
        return Recognition{recognizer->transcribe(samples, options, onWindow, stop)};
    });
    const Recognition recognition = co_await recognizing;
    TranscriptionResult result = mapResults(recognition.results, language);
    // A final 1.0 is reported only here, because windowFraction never goes above 0.99.
    report(progress, 1.0, QStringLiteral("Done."));
    co_return result;
}

SpeechRecognizer::DecodingOptions LocalWhisperEngine::decodingOptions(const std::optional<QString>& language)
{
    SpeechRecognizer::DecodingOptions options;
    // No language becomes an empty string in the recognizer's options.
    options.language = language.value_or(QString()).toStdString();
    return options;
}

std::optional<double> LocalWhisperEngine::windowFraction(int index, double durationSeconds)
{
    if (!(durationSeconds > 0))
        return std::nullopt;
    // The window index counts from 0. For a 45-second file, window 1 gives 60/45 ≈ 1.33, which is
    // then capped.
    const double fraction = (index + 1) * windowSeconds / durationSeconds;
    // NaN becomes 0, negative values become 0, and anything above 0.99 is capped, so the bar never
    // reads finished before mapping is done.
    return std::min(std::isnan(fraction) ? 0.0 : std::max(fraction, 0.0), 0.99);
}

TranscriptionResult LocalWhisperEngine::mapResults(const std::vector<SpeechRecognizer::Result>& results,
                                                   const std::optional<QString>& language)
{
    // This matches special-token markers such as <|en|>, where the text between the bars holds no
    // '|' or '>'.
    static const QRegularExpression marker(QStringLiteral("<\\|[^|>]*\\|>"));
    TranscriptionResult mapped;
    QStringList texts;
    for (const SpeechRecognizer::Result& result : results) {
        // Result texts are trimmed, and empty ones are dropped before joining with spaces.
        const QString text = QString::fromStdString(result.text).trimmed();
        if (!text.isEmpty())
            texts.append(text);
        for (const SpeechRecognizer::Segment& segment : result.segments) {
            const QString cleaned = QString::fromStdString(segment.text).remove(marker).trimmed();
            // Segments that held only markers or whitespace are dropped, timing included.
            if (cleaned.isEmpty())
                continue;
            TranscriptSegment mappedSegment;
            mappedSegment.text = cleaned;
            mappedSegment.start = segment.start;
            mappedSegment.end = segment.end;
            mapped.segments.append(mappedSegment);
        }
    }
    mapped.text = texts.join(u' ');
    // When there is any result, the first one's reported language is used; with none, the language
    // that was asked for is returned.
    mapped.language = results.empty() ? language : std::optional(QString::fromStdString(results.front().language));
    return mapped;
}
