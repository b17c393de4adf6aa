#include "transcription/WhisperRecognizer.h"

#include "engines/whisper/Whisper.h"

namespace {
whisper::DecodingOptions engineOptions(const SpeechRecognizer::DecodingOptions& options)
{
    whisper::DecodingOptions result;
    if (!options.language.empty())
        result.language = options.language;
    result.task = options.translate ? whisper::Task::translate : whisper::Task::transcribe;
    result.temperature = options.temperature;
    result.temperatureIncrement = options.temperatureIncrementOnFallback;
    result.temperatureFallbackCount = options.temperatureFallbackCount;
    result.sampleLength = options.sampleLength;
    result.topK = options.topK;
    result.suppressBlank = options.suppressBlank;
    result.withoutTimestamps = options.withoutTimestamps;
    // The caller sets no limit on where the first timestamp may fall.
    result.maxInitialTimestamp = std::nullopt;
    result.compressionRatioThreshold = options.compressionRatioThreshold;
    result.logProbThreshold = options.logProbThreshold;
    result.firstTokenLogProbThreshold = options.firstTokenLogProbThreshold;
    result.noSpeechThreshold = options.noSpeechThreshold;
    return result;
}
}

WhisperRecognizer::WhisperRecognizer(int threads) : m_threads(threads) {}
WhisperRecognizer::~WhisperRecognizer() = default;

void WhisperRecognizer::load(const std::string& modelFolder)
{
    m_model = whisper::Model::load(modelFolder, m_threads);
}

std::vector<SpeechRecognizer::Result> WhisperRecognizer::transcribe(std::span<const float> samples,
                                                                    const DecodingOptions& options,
                                                                    const std::function<void(int windowIndex)>& onWindow,
                                                                    std::stop_token stop)
{
    if (!m_model)
        throw whisper::Error("The Whisper model is not loaded");
    whisper::ProgressCallback progress;
    if (onWindow)
        progress = [&onWindow](const whisper::Progress& window) { onWindow(window.windowIndex); };
    whisper::Transcript transcript = m_model->transcribe(samples, engineOptions(options), progress, std::move(stop));

    Result result{std::move(transcript.text), std::move(transcript.language), {}};
    result.segments.reserve(transcript.segments.size());
    for (whisper::Segment& segment : transcript.segments)
        result.segments.push_back({float(segment.start), float(segment.end), std::move(segment.text)});
    return {std::move(result)};
}
