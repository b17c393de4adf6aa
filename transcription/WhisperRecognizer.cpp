/*
 * Runs Whisper transcription over a whole buffer of samples, either in one pass on the loaded
 * model or cut into several parts that run side by side on their own threads. partCount picks how
 * many parts there are from the thread count, the audio length and the size of the weight file,
 * and quietCuts turns that count into the sample offsets where parts start. In the parallel case
 * the first part uses the loaded model, and every other part loads its own copy. Each part gets an
 * equal share of the threads, and a WindowRelay carries their window starts back to the calling
 * thread. A failure or a stop in any part stops every part, and the results come back one per
 * part, with times shifted to the start of the buffer.
 */
#include "transcription/WhisperRecognizer.h"

#include "engines/whisper/Whisper.h"
#include "transcription/QuietCuts.h"

#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {
// A part is at least 300 seconds of samples, so a recording shorter than 600 seconds always stays
// a single part.
constexpr std::size_t shortestPart = 300 * SpeechRecognizer::sampleRate;
// Fifteen seconds of samples, handed to quietCuts together with the part count.
constexpr std::size_t cutReach = 15 * SpeechRecognizer::sampleRate;
constexpr int fewestThreadsPerPart = 2;
constexpr int mostParts = 4;
// A budget of 4 GiB for model copies, which partCount divides by the size of the weight file.
constexpr std::uintmax_t largestCopies = std::uintmax_t(4) << 30;

// A request of zero or less means one thread per hardware thread; hardware_concurrency may report
// 0, so the result is at least 1.
int threadsOf(int threads)
{
    return threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Copies the caller's options field by field. An empty language leaves the engine's language
// unset, so either the engine detects it or transcribe detects it once for all parts.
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

SpeechRecognizer::Result resultOf(whisper::Transcript transcript, double offsetSeconds)
{
    SpeechRecognizer::Result result{std::move(transcript.text), std::move(transcript.language), {}};
    result.segments.reserve(transcript.segments.size());
    for (whisper::Segment& segment : transcript.segments)
        result.segments.push_back(
            {float(segment.start + offsetSeconds), float(segment.end + offsetSeconds), std::move(segment.text)});
    return result;
}

// Brings the window starts of parts running on other threads to the caller's
// thread, numbered in the order they start.
class WindowRelay {
public:
    // m_running counts the parts not yet finished; it reaches 0 only after every part, failed or
    // not, has called finished().
    explicit WindowRelay(std::size_t parts) : m_running(parts) {}

    // Called on a part's thread at each window start. It only counts; deliver turns the count into
    // indices.
    void started()
    {
        const std::lock_guard lock(m_lock);
        ++m_started;
        m_changed.notify_one();
    }

    void finished()
    {
        const std::lock_guard lock(m_lock);
        --m_running;
        m_changed.notify_one();
    }

    // Returns once every part has finished.
    void deliver(const std::function<void(int windowIndex)>& onWindow)
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            // Wakes on a new window start or when the last part ends; the predicate also catches
            // notifications sent before the wait began.
            m_changed.wait(lock, [this] { return m_reported < m_started || m_running == 0; });
            while (m_reported < m_started) {
                const int index = m_reported++;
                // The lock is released around onWindow so that parts reporting at the same moment
                // do not wait on the caller's callback.
                lock.unlock();
                if (onWindow)
                    onWindow(index);
                lock.lock();
            }
            // Checked only after every counted start has been delivered, so no window is lost when
            // the last part ends right after its final window.
            if (m_running == 0)
                return;
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_running;
    int m_started = 0;
    int m_reported = 0;
};
}

WhisperRecognizer::WhisperRecognizer(int threads) : m_threads(threads) {}
WhisperRecognizer::~WhisperRecognizer() = default;

void WhisperRecognizer::load(const std::string& modelFolder)
{
    m_model = whisper::Model::load(modelFolder, m_threads);
    // The folder is kept so that transcribe can load copies of the same model for the parts after
    // the first.
    m_folder = modelFolder;
    std::error_code unknown;
    // The weight file's size feeds the memory limit in partCount; an error code is used instead of
    // an exception so that an unreadable size does not fail the load.
    m_weightBytes = std::filesystem::file_size(std::filesystem::path(modelFolder) / "model.safetensors", unknown);
    if (unknown)
        m_weightBytes = largestCopies;  // no copies when their size is unknown
}

int WhisperRecognizer::partCount(std::size_t sampleCount, int threads, std::uintmax_t weightBytes)
{
    // Each limit is computed on its own, the smallest wins, and the result stays within 1 to 4.
    // For example, 8 threads give 4, 20 minutes give 1200/300 = 4, and 1 GiB of weights gives 1 +
    // 4 = 5, so there are 4 parts; with 12 minutes the length limit gives 2. Weights of 0 bytes
    // count as 1, so the division never fails.
    const std::size_t byThreads = std::size_t(threadsOf(threads) / fewestThreadsPerPart);
    const std::size_t byLength = sampleCount / shortestPart;
    const std::size_t byMemory = 1 + largestCopies / std::max<std::uintmax_t>(weightBytes, 1);
    return int(std::clamp<std::size_t>(std::min({byThreads, byLength, byMemory}), 1, mostParts));
}

std::vector<SpeechRecognizer::Result> WhisperRecognizer::transcribe(std::span<const float> samples,
                                                                    const DecodingOptions& options,
                                                                    const std::function<void(int windowIndex)>& onWindow,
                                                                    std::stop_token stop)
{
    if (!m_model)
        throw whisper::Error("The Whisper model is not loaded");
    whisper::DecodingOptions engine = engineOptions(options);
    const std::vector<std::size_t> starts =
        quietCuts(samples, partCount(samples.size(), m_threads, m_weightBytes), cutReach);
    // Fewer than two starts means a single part: the loaded model transcribes everything, and the
    // engine's own window indices go straight to onWindow.
    if (starts.size() < 2) {
        whisper::ProgressCallback progress;
        if (onWindow)
            progress = [&onWindow](const whisper::Progress& window) { onWindow(window.windowIndex); };
        return {resultOf(m_model->transcribe(samples, engine, progress, std::move(stop)), 0)};
    }

    // Deciding the language once, on the whole buffer, keeps every part in one language; for a
    // model that is not multilingual the language stays unset.
    if (!engine.language && m_model->isMultilingual()) {
        const auto likeliest = m_model->detectLanguage(samples);
        if (!likeliest.empty())
            engine.language = likeliest.front().first;
    }
    // Threads are split evenly, at least one each: 8 threads and 4 parts give 2 each. The loaded
    // model runs part 0, so its thread count is lowered too, and the guard restores the full count
    // even if a part throws.
    const int threadsEach = std::max(1, threadsOf(m_threads) / int(starts.size()));
    m_model->setThreads(threadsEach);
    const auto restoreThreads = qScopeGuard([this] { m_model->setThreads(threadsOf(m_threads)); });
    // A part that fails stops the others; the first failure is the one reported.
    std::stop_source abandon;
    // An outside stop is forwarded into abandon, the single token every part watches, which a
    // failing part also trips.
    const std::stop_callback follow(stop, [&abandon] { abandon.request_stop(); });
    std::mutex failureLock;
    std::exception_ptr failure;
    // Each thread writes only its own slot, indexed by part, so the results need no lock.
    std::vector<Result> results(starts.size());
    WindowRelay relay(starts.size());
    {
        // The jthreads join when this block ends, after deliver has seen every part finish;
        // results and failure are read only after that.
        std::vector<std::jthread> parts;
        for (std::size_t part = 0; part < starts.size(); ++part)
            parts.emplace_back([&, part] {
                try {
                    // A copy lives only as long as its part's thread and is freed when the part
                    // ends.
                    std::unique_ptr<whisper::Model> copy;
                    if (part > 0)
                        copy = whisper::Model::load(m_folder, threadsEach);
                    whisper::Model& model = part > 0 ? *copy : *m_model;
                    const std::size_t end = part + 1 < starts.size() ? starts[part + 1] : samples.size();
                    whisper::Transcript transcript = model.transcribe(
                        samples.subspan(starts[part], end - starts[part]), engine,
                        [&relay](const whisper::Progress&) { relay.started(); }, abandon.get_token());
                    results[part] = resultOf(std::move(transcript), double(starts[part]) / sampleRate);
                } catch (...) {
                    // Several parts may fail at once; only the first exception stored is kept and
                    // rethrown.
                    const std::lock_guard lock(failureLock);
                    if (!failure)
                        failure = std::current_exception();
                    abandon.request_stop();
                }
                // Reached after success and after a caught failure alike, so deliver always sees
                // this part end.
                relay.finished();
            });
        // The calling thread stays here, reporting windows, until every part has finished.
        relay.deliver(onWindow);
    }
    if (failure)
        std::rethrow_exception(failure);
    return results;
}
