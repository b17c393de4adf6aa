#pragma once

#include "library/LocalWhisperModel.h"
#include "transcription/SpeechRecognizer.h"
#include "transcription/TranscriptionEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The on-device engine: one Whisper model size on our own speech recognizer.
// Finds the model's folder below the shared local model folder (downloading it
// is the Whisper model manager's job, so that one download serves every view).
// Loads the recognizer once on the first transcription and keeps it for the
// engine's life (a failed load is retried next time), decodes the file to
// 16 kHz samples and recognizes them on the worker pool. Main thread; the
// per-window progress is reported from the worker thread. Errors of loading,
// decoding and recognition reach the caller unchanged.
class LocalWhisperEngine : public TranscriptionEngine {
public:
    using RecognizerFactory = std::function<std::unique_ptr<SpeechRecognizer>()>;

    // Looks for the model below `baseFolder` (the Whisper model manager's model
    // folder), which it creates when missing (a failure only means nothing is found).
    LocalWhisperEngine(LocalWhisperModel model, RecognizerFactory makeRecognizer, QString baseFolder);

    static std::unique_ptr<SpeechRecognizer> defaultRecognizer();
    static QString notDownloadedText(LocalWhisperModel model);

    // True when the model is on disk.
    QCoro::Task<bool> isReady() override;
    // The first folder named like the model's raw value, at any depth below the
    // base folder, that holds every file the recognizer reads; probed on every call.
    std::optional<QString> localModelFolder() const;
    // Loads the recognizer unless loaded, reporting one loading message first
    // (naming the download a first run needs); throws `notReady` when the
    // model is not on disk.
    QCoro::Task<> loadPipeline(TranscriptionProgress progress);
    // A stop is noticed at the start of the next 30-second window.
    QCoro::Task<TranscriptionResult> transcribe(QString audioPath, std::optional<QString> language,
                                                TranscriptionProgress progress, std::stop_token stop) override;

    static SpeechRecognizer::DecodingOptions decodingOptions(const std::optional<QString>& language);
    // Share of the job done when window `index` starts; nothing without a duration.
    static std::optional<double> windowFraction(int index, double durationSeconds);
    // Results joined into the transcript; segments cleaned of special-token markers.
    static TranscriptionResult mapResults(const std::vector<SpeechRecognizer::Result>& results,
                                          const std::optional<QString>& language);

private:
    LocalWhisperModel m_model;
    RecognizerFactory m_makeRecognizer;
    QString m_baseFolder;
    std::shared_ptr<SpeechRecognizer> m_pipeline;
};
