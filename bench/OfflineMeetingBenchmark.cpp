// The offline path of a generated one-hour meeting of four voices, stage by stage,
// at each thread count: the speech-ready audio extracted from the recording as the
// app does it, Whisper small, diarization, and map-reduce notes on a Qwen3-4B.
// Both models have random weights (bench/make_whisper_models.py and
// bench/llm/write_random_qwen3.py), which never end a reply by themselves, so:
// each 30-s Whisper window decodes 105 tokens (3.5 per second of audio, about
// what speech needs) without timestamps or fallback; the notes use the real
// section and synthesis prompts, each section's reply stops at 500 tokens and the
// fused notes at 900. Whisper's random text is replaced by English prose at
// 2.5 words per second before the notes, so the prompts are as long as real ones.
//
// usage: offline_meeting_benchmark --whisper DIR --qwen DIR [--threads 8,2] [--work DIR]
// The meeting is synthesised once into the work folder (default: the build tree's
// bench folder); later runs reuse it.

#include "ConversationGenerator.h"

#include "capture/AudioExtractor.h"
#include "engines/diarization/Diarizer.h"
#include "engines/llm/LlmModel.h"
#include "engines/whisper/Whisper.h"
#include "languagemodels/MLXNotesService.h"
#include "library/MeetingNotes.h"
#include "notes/MapReduceNotesProvider.h"
#include "notes/MapReduceProgress.h"
#include "transcription/AudioSamples.h"
#include "transcription/DiarizationService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

constexpr double meetingSeconds = 3600;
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
QString recordingOfMeeting(const QString& work)
{
    const QString recording = work + QStringLiteral("/offline-meeting.m4a");
    if (QFileInfo::exists(recording))
        return recording;
    const QString wav = work + QStringLiteral("/offline-meeting.wav");
    conversation::writeWav(wav.toStdString(), conversation::generateMeeting(meetingSeconds, meetingVoices, 11).samples);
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

void runMeeting(const QString& recording, const QString& work, const std::string& whisperFolder,
                const std::string& qwenFolder, int threads)
{
    std::printf("\n%d threads\n", threads);
    std::vector<float> samples;
    const double extracting = secondsOf([&] {
        const QString speech = work + QStringLiteral("/offline-meeting-speech.m4a");
        QCoro::waitFor(AudioExtractor::extract(recording, speech));
        samples = readMonoSamples16k(speech);
    });
    std::printf("  audio extraction: %.1f s (%.0f s of audio)\n", extracting, static_cast<double>(samples.size()) / whisper::Model::sampleRate);
    std::fflush(stdout);

    whisper::Transcript transcript;
    double whisperLoad = 0;
    const double transcribing = secondsOf([&] {
        std::unique_ptr<whisper::Model> model;
        whisperLoad = secondsOf([&] { model = whisper::Model::load(whisperFolder, threads); });
        whisper::DecodingOptions options;
        options.language = "en";
        options.sampleLength = windowTokens;
        options.temperatureFallbackCount = 0;
        options.withoutTimestamps = true;
        options.noSpeechThreshold.reset();
        transcript = model->transcribe(samples, options);
    });
    std::size_t tokens = 0;
    for (const whisper::WindowResult& window : transcript.windows)
        tokens += window.tokens.size();
    std::printf("  transcription (Whisper small): %.1f s (load %.1f s; %zu windows, %zu tokens)\n", transcribing,
                whisperLoad, transcript.windows.size(), tokens);
    std::fflush(stdout);

    std::vector<diarization::SpeakerTurn> turns;
    const double diarizing = secondsOf([&] { turns = diarization::makeClassicDiarizer({.threads = threads})->diarize(samples); });
    std::printf("  diarization: %.1f s (%zu turns)\n", diarizing, turns.size());
    std::fflush(stdout);

    QList<SpeakerSegment> speakers;
    for (const diarization::SpeakerTurn& turn : turns)
        speakers.append({speakerLabel(QString::number(turn.speaker)), turn.start, turn.end});
    QList<TranscriptSegment> segments;
    for (const whisper::Segment& segment : transcript.segments) {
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

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string whisperFolder, qwenFolder;
    QString work = QStringLiteral(MIRVEL_BENCH_FOLDER);
    QList<int> threadCounts{8, 2};
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--whisper"))
            whisperFolder = args[i + 1].toStdString();
        else if (args[i] == QLatin1String("--qwen"))
            qwenFolder = args[i + 1].toStdString();
        else if (args[i] == QLatin1String("--work"))
            work = args[i + 1];
        else if (args[i] == QLatin1String("--threads")) {
            threadCounts.clear();
            for (const QString& count : args[i + 1].split(QLatin1Char(',')))
                threadCounts.append(count.toInt());
        }
    }
    if (whisperFolder.empty() || qwenFolder.empty()) {
        std::fprintf(stderr, "usage: offline_meeting_benchmark --whisper DIR --qwen DIR [--threads 8,2] [--work DIR]\n");
        return 2;
    }
    const QString recording = recordingOfMeeting(work);
    for (const int threads : threadCounts)
        runMeeting(recording, work, whisperFolder, qwenFolder, threads);
    return 0;
}
