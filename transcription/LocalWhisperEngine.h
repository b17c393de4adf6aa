#pragma once

#include "library/LocalWhisperModel.h"
#include "transcription/SpeechRecognizer.h"
#include "transcription/TranscriptionEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelHubClient;

// The on-device engine: one Whisper model size on our own speech recognizer.
// Finds the model's folder below the shared local model folder; when there is
// none, downloads it there through the model hub client first, reporting the
// download's progress. Loads the recognizer once on the first transcription
// and keeps it for the engine's life (a failed load or download is retried
// next time), decodes the file to 16 kHz samples and recognizes them on the
// worker pool. Main thread; the per-window progress is reported from the
// worker thread. Errors of downloading, loading, decoding and recognition
// reach the caller unchanged.
class LocalWhisperEngine : public TranscriptionEngine {
public:
    using RecognizerFactory = std::function<std::unique_ptr<SpeechRecognizer>()>;

    // Creates `baseFolder` when missing (a failure only means nothing is found).
    // Without `hub` a missing model is not fetched and the engine is not ready.
    explicit LocalWhisperEngine(LocalWhisperModel model, ModelHubClient* hub,
                                RecognizerFactory makeRecognizer = defaultRecognizer,
                                QString baseFolder = defaultBaseFolder());

    static std::unique_ptr<SpeechRecognizer> defaultRecognizer();
    // The Whisper model manager's model folder.
    static QString defaultBaseFolder();
    static QString notDownloadedText(LocalWhisperModel model);

    // True when the model is on disk or can be downloaded.
    QCoro::Task<bool> isReady() override;
    // The first folder named like the model's raw value, at any depth below the
    // base folder, that holds every file the recognizer reads; probed on every call.
    std::optional<QString> localModelFolder() const;
    // Loads the recognizer unless loaded, downloading the model first when it
    // is missing (a stop cancels that download); reports one loading message first.
    QCoro::Task<> loadPipeline(TranscriptionProgress progress, std::stop_token stop);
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
    QCoro::Task<QString> downloadModel(TranscriptionProgress progress, std::stop_token stop);

    LocalWhisperModel m_model;
    ModelHubClient* m_hub;
    RecognizerFactory m_makeRecognizer;
    QString m_baseFolder;
    std::shared_ptr<SpeechRecognizer> m_pipeline;
};
