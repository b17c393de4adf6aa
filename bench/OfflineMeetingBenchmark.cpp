// The offline path of a generated meeting of four voices (one hour unless told),
// stage by stage, at each thread count, through the app's own services: the
// speech-ready audio extracted from the recording, the on-device Whisper engine
// (small), the diarization service, and map-reduce notes on a Qwen3-4B. Both
// models have random weights (bench/make_whisper_models.py and
// bench/llm/write_random_qwen3.py), which never end a reply by themselves, so:
// each 30-s Whisper window decodes 105 tokens (3.5 per second of audio, about
// what speech needs) without timestamps or fallback; the notes use the real
// section and synthesis prompts, each section's reply stops at 500 tokens and the
// fused notes at 900. Whisper's random text is replaced by English prose at
// 2.5 words per second before the notes, so the prompts are as long as real ones.
//
// usage: offline_meeting_benchmark --whisper DIR --qwen DIR [--threads 8,2] [--minutes 60] [--work DIR] [--no-notes]
// --no-notes stops after diarization, for quicker rounds on the stages before.
// The meeting is synthesised once per length into the work folder (default: the
// build tree's bench folder); later runs reuse it.

#include "ConversationGenerator.h"

#include "capture/AudioExtractor.h"
#include "engines/common/EngineLog.h"
#include "engines/llm/LlmModel.h"
#include "languagemodels/MLXNotesService.h"
#include "languagemodels/MapReduceNotesProvider.h"
#include "languagemodels/MapReduceProgress.h"
#include "library/MeetingNotes.h"
#include "transcription/DiarizationService.h"
#include "transcription/LocalWhisperEngine.h"
#include "transcription/WhisperRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

constexpr int meetingVoices = 4;
constexpr int windowTokens = 105;
constexpr int sectionReplyTokens = 500;
constexpr int synthesisReplyTokens = 900;
constexpr double wordsPerSecond = 2.5;

double secondsOf(const std::function<void()>& stage)
{
    const auto began = std::chrono::steady_clock::now();
    stage();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// The recording an audio-only meeting leaves: AAC at 48 kHz, stereo.
QString recordingOfMeeting(const QString& work, int minutes)
{
    const QString name =
        minutes == 60 ? QStringLiteral("offline-meeting") : QStringLiteral("offline-meeting-%1min").arg(minutes);
    const QString recording = work + u'/' + name + QStringLiteral(".m4a");
    if (QFileInfo::exists(recording))
        return recording;
    const QString wav = work + u'/' + name + QStringLiteral(".wav");
    conversation::writeWav(wav.toStdString(),
                           conversation::generateMeeting(minutes * 60.0, meetingVoices, 11).samples);
    const int status = QProcess::execute(QStringLiteral("ffmpeg"),
                                         {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                          QStringLiteral("-i"), wav, QStringLiteral("-ac"), QStringLiteral("2"),
                                          QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-c:a"),
                                          QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k"), recording});
    if (status != 0)
        throw std::runtime_error("ffmpeg could not encode the meeting");
    return recording;
}

QString prose(double seconds)
{
    static const QStringList words = QStringLiteral(
        "Good morning everyone, thanks for joining the weekly planning meeting. First, the release schedule: the beta "
        "goes out on Thursday, and the final build follows two weeks later if the crash reports stay low. Second, the "
        "budget for the next quarter still needs approval from finance, so please send your estimates by Friday. "
        "Finally, remember that the office will be closed on Monday for maintenance. Any questions?")
                                         .split(QLatin1Char(' '));
    static qsizetype next = 0;
    QStringList out;
    for (int i = 0; i < std::max(1, static_cast<int>(seconds * wordsPerSecond)); ++i)
        out << words[next++ % words.size()];
    return out.join(QLatin1Char(' '));
}

// Our Whisper engine with the decoding capped as the header says, whatever the
// app's own options ask; counts the windows it starts.
class CappedRecognizer : public SpeechRecognizer {
public:
    explicit CappedRecognizer(int threads) : m_inner(threads) {}

    void load(const std::string& modelFolder) override { m_inner.load(modelFolder); }

    std::vector<Result> transcribe(std::span<const float> samples, const DecodingOptions& options,
                                   const std::function<void(int windowIndex)>& onWindow, std::stop_token stop) override
    {
        DecodingOptions capped = options;
        capped.sampleLength = windowTokens;
        capped.temperatureFallbackCount = 0;
        capped.withoutTimestamps = true;
        capped.noSpeechThreshold = 2;  // above any probability: no window is skipped as silence
        windows = 0;
        const auto counting = [&onWindow](int index) {
            ++windows;
            if (onWindow)
                onWindow(index);
        };
        return m_inner.transcribe(samples, capped, counting, std::move(stop));
    }

    static inline int windows = 0;

private:
    WhisperRecognizer m_inner;
};

// The local notes engine's calls, on a model loaded once, with the reply cut short
// at a realistic length. Random weights write no usable notes, so each call
// returns a fixed set: the sections count as written and the synthesis runs.
class CappedQwenNotes : public NotesProvider {
public:
    CappedQwenNotes(std::shared_ptr<llm::Model> model, int sections) : m_model(std::move(model)), m_sections(sections) {}

    QString providerName() const override { return QStringLiteral("Qwen3-4B (random weights)"); }

    QCoro::Task<MeetingNotes> generateNotes(NotesRequest request) override
    {
        const MLXNotesService::Call call = MLXNotesService::notesCall(request);
        const int cap = m_calls++ < m_sections ? sectionReplyTokens : synthesisReplyTokens;
        llm::ChatSession session(m_model, call.instructions.toStdString(), MLXNotesService::generationSettings(cap));
        int pieces = 0;
        const double seconds = secondsOf([&] { session.respond(call.message.toStdString(), [&](std::string_view) { ++pieces; }); });
        std::printf("    notes call %d: prompt %lld characters, %d pieces of reply, %.1f s\n", m_calls,
                    static_cast<long long>(call.instructions.size() + call.message.size()), pieces, seconds);
        std::fflush(stdout);
        MeetingNotes notes;
        notes.summary = QStringLiteral("The team went through the release schedule and the budget.");
        MeetingNotes::Topic topic;
        topic.title = QStringLiteral("Release schedule");
        topic.bullets = {QStringLiteral("Beta on Thursday, final build two weeks later")};
        notes.topics.append(topic);
        notes.provider = providerName();
        co_return notes;
    }

private:
    std::shared_ptr<llm::Model> m_model;
    int m_sections;
    int m_calls = 0;
};

void runMeeting(const QString& recording, const QString& work, const QString& whisperModels,
                const std::string& qwenFolder, int threads, bool withNotes)
{
    std::printf("\n%d threads\n", threads);
    const QString speech = work + QStringLiteral("/offline-meeting-speech.m4a");
    const double extracting = secondsOf([&] { QCoro::waitFor(AudioExtractor::extract(recording, speech)); });
    std::printf("  audio extraction: %.1f s\n", extracting);
    std::fflush(stdout);

    TranscriptionResult transcript;
    double whisperLoad = 0;
    const double transcribing = secondsOf([&] {
        LocalWhisperEngine engine(LocalWhisperModel::small,
                                  [threads] { return std::make_unique<CappedRecognizer>(threads); }, whisperModels);
        whisperLoad = secondsOf([&] { QCoro::waitFor(engine.loadPipeline({})); });
        transcript = QCoro::waitFor(engine.transcribe(speech, QStringLiteral("en"), {}, {}));
    });
    std::printf("  transcription (Whisper small): %.1f s (load %.1f s; %d windows, %lld segments)\n", transcribing,
                whisperLoad, CappedRecognizer::windows, static_cast<long long>(transcript.segments.size()));
    std::fflush(stdout);

    QList<SpeakerSegment> speakers;
    const double diarizing = secondsOf([&] {
        DiarizationService service(threads);
        speakers = QCoro::waitFor(service.diarize(QCoro::waitFor(DiarizationService::loadSamples(speech))));
    });
    std::printf("  diarization: %.1f s (%lld turns)\n", diarizing, static_cast<long long>(speakers.size()));
    std::fflush(stdout);
    if (!withNotes) {
        std::printf("  total without notes: %.1f s\n", extracting + transcribing + diarizing);
        return;
    }

    QList<TranscriptSegment> segments;
    for (const TranscriptSegment& segment : transcript.segments) {
        TranscriptSegment spoken;
        spoken.text = prose(segment.end - segment.start);
        spoken.start = segment.start;
        spoken.end = segment.end;
        segments.append(spoken);
    }
    segments = DiarizationService::assignSpeakers(segments, speakers);

    const double noting = secondsOf([&] {
        std::shared_ptr<llm::Model> model;
        const double loading = secondsOf([&] { model = llm::Model::load(qwenFolder, threads); });
        std::printf("    Qwen3-4B load: %.1f s\n", loading);
        const auto sections = static_cast<int>(TranscriptChunk::chunks(segments, {}, 12 * 60).size());
        MapReduceProgress progress;
        MapReduceNotesProvider notes(std::make_unique<CappedQwenNotes>(model, sections), segments, {}, progress);
        NotesRequest request;
        request.transcript = TranscriptChunk::render(segments, {});
        QCoro::waitFor(notes.generateNotes(request));
    });
    std::printf("  notes (map-reduce, Qwen3-4B): %.1f s\n", noting);
    const double total = extracting + transcribing + diarizing + noting;
    std::printf("  total: %.1f s (%.1f min)\n", total, total / 60);
    std::fflush(stdout);
}

// The engine finds its model by name below a base folder: a link there to the given folder.
QString whisperModelsFolder(const QString& work, const QString& modelFolder)
{
    const QString base = work + QStringLiteral("/whisper-models");
    const QString link = base + u'/' + rawValue(LocalWhisperModel::small);
    QDir().mkpath(base);
    QFile::remove(link);
    if (!QFile::link(QFileInfo(modelFolder).absoluteFilePath(), link))
        throw std::runtime_error("cannot link the Whisper model into the work folder");
    return base;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A kernel set that fails its check would slow the figures down: say so beside them.
    engines::setLog(engines::warningsToStandardError("offline_meeting_benchmark"));
    QString whisperFolder;
    std::string qwenFolder;
    QString work = QStringLiteral(MIRVEL_BENCH_FOLDER);
    QList<int> threadCounts{8, 2};
    int minutes = 60;
    QStringList args = app.arguments();
    const bool withNotes = !args.removeAll(QStringLiteral("--no-notes"));
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--whisper"))
            whisperFolder = args[i + 1];
        else if (args[i] == QLatin1String("--qwen"))
            qwenFolder = args[i + 1].toStdString();
        else if (args[i] == QLatin1String("--work"))
            work = args[i + 1];
        else if (args[i] == QLatin1String("--minutes"))
            minutes = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--threads")) {
            threadCounts.clear();
            for (const QString& count : args[i + 1].split(QLatin1Char(',')))
                threadCounts.append(count.toInt());
        }
    }
    if (whisperFolder.isEmpty() || qwenFolder.empty() || minutes < 1) {
        std::fprintf(stderr, "usage: offline_meeting_benchmark --whisper DIR --qwen DIR [--threads 8,2] [--minutes 60] "
                             "[--work DIR] [--no-notes]\n");
        return 2;
    }
    QDir().mkpath(work);
    const QString recording = recordingOfMeeting(work, minutes);
    const QString whisperModels = whisperModelsFolder(work, whisperFolder);
    std::printf("a %d-minute meeting of %d voices\n", minutes, meetingVoices);
    for (const int threads : threadCounts)
        runMeeting(recording, work, whisperModels, qwenFolder, threads, withNotes);
    return 0;
}
