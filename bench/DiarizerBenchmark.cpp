// The diarizer on generated conversations: the error rate of every case (0.25 s
// collar, and without collar); then, per recording condition (noise, rooms,
// channels, overlaps, each alone and combined), over conversations of two to
// four voices: the mean error rate, how often the speaker count is right and
// the diarizer's seconds per hour of audio; then two 10-minute meetings of five
// and six voices, and a 60-minute four-speaker meeting through
// mirvel-diarize at 2 threads, with its real-time factor and peak memory (the
// tool's whole process: decoding and diarizing). Voices are synthesised once
// into the build tree; the first run takes longer. The meeting's WAV file stays
// in the build tree's bench folder.

#include "ConversationGenerator.h"
#include "DiarizationErrorRate.h"

#include "engines/diarization/Diarizer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The long meeting that goes through the tool: its length in seconds and its number of voices,
// used both to generate it and in its printed line.
constexpr double meetingSeconds = 3600;
constexpr int meetingSpeakers = 4;

// What one tool run yields: the JSON it printed, wall seconds from fork to reaping, and the
// child's peak resident size as wait4 reports it, in kilobytes on Linux.
struct ToolRun {
    QByteArray output;
    double seconds = 0;
    long peakKilobytes = 0;
};

// Runs the tool as a child of its own, so that its peak resident size is its alone.
ToolRun runTool(const QString& wav)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    const auto began = std::chrono::steady_clock::now();
    const pid_t child = fork();
    // In the child, standard output goes into the pipe and the unused read end is closed; if execl
    // returns, _exit(127) leaves without running the parent's exit handlers, and the parent sees
    // the nonzero status.
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        const QByteArray path = wav.toLocal8Bit();
        execl(MIRVEL_DIARIZE_TOOL, "mirvel-diarize", "--audio", path.constData(), "--threads", "2", "--json",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must close its copy of the write end, or read never sees end of file and the loop
    // below blocks after the child exits.
    close(pipeEnds[1]);
    ToolRun run;
    char buffer[65536];
    // Draining the pipe before wait4 keeps the child from stalling on a full pipe buffer when its
    // output is large.
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    // The elapsed time is taken after reaping, so it covers process startup, decoding and
    // diarizing.
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    run.peakKilobytes = usage.ru_maxrss;
    // A signal death, a nonzero exit, or the 127 from a failed exec all throw, and the output read
    // so far is discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("mirvel-diarize failed");
    return run;
}

using conversation::Conditions;
using Noise = Conditions::Noise;
using Room = Conditions::Room;
using Channel = Conditions::Channel;

const std::vector<Conditions>& conditionTable()
{
    // Built once, on first call, by the lambda; fields a row does not name keep the defaults of
    // Conditions. The rows: nine noise type and SNR pairs, two drifting noises, three rooms, a far
    // speaker alone and in a meeting room, three channels, three overlap and back-channel rows,
    // and five combinations, 27 in all.
    static const std::vector<Conditions> table = [] {
        std::vector<Conditions> t;
        for (Noise noise : {Noise::pink, Noise::brown, Noise::babble})
            for (double snr : {30.0, 20.0, 10.0})
                t.push_back({.noise = noise, .snrDb = snr});
        for (Noise noise : {Noise::pink, Noise::babble})
            t.push_back({.noise = noise, .snrDb = 20, .noiseDrifts = true});
        for (Room room : {Room::smallOffice, Room::meetingRoom, Room::largeRoom})
            t.push_back({.room = room});
        t.push_back({.farSpeaker = true});
        t.push_back({.room = Room::meetingRoom, .farSpeaker = true});
        for (Channel channel : {Channel::aac24k, Channel::telephone, Channel::clipped})
            t.push_back({.channel = channel});
        t.push_back({.overlaps = 8});
        t.push_back({.backChannelsInTurns = true});
        t.push_back({.overlaps = 8, .backChannelsInTurns = true});
        // Together, as real meetings have them.
        for (double snr : {20.0, 10.0})
            t.push_back({.noise = Noise::pink, .snrDb = snr, .room = Room::meetingRoom, .overlaps = 8});
        t.push_back({.noise = Noise::babble, .snrDb = 20, .noiseDrifts = true, .room = Room::meetingRoom,
                     .farSpeaker = true, .channel = Channel::aac24k, .overlaps = 8, .backChannelsInTurns = true});
        t.push_back({.noise = Noise::brown, .snrDb = 20, .room = Room::smallOffice, .channel = Channel::telephone,
                     .overlaps = 6});
        t.push_back({.noise = Noise::pink, .snrDb = 10, .room = Room::largeRoom, .channel = Channel::aac24k,
                     .overlaps = 10, .backChannelsInTurns = true});
        return t;
    }();
    return table;
}

void printConditionTable()
{
    using conversation::Case;
    // Each row averages six runs, three cases times seeds 1 and 2; s/hour is diarizing time over
    // audio time times 3600, so 12 s spent on 360 s of audio prints 120.
    std::printf("\n%-72s %8s %8s %8s\n", "condition (2, 3 and 4 voices; seeds 1-2)", "DER", "count", "s/hour");
    for (const Conditions& conditions : conditionTable()) {
        double der = 0, diarizing = 0, audio = 0;
        int right = 0, runs = 0;
        for (Case id : {Case::twoAlternating, Case::threeSpeakers, Case::fourSpeakers})
            for (unsigned seed = 1; seed <= 2; ++seed) {
                const auto c = conversation::generate(id, seed, conditions);
                // The timer starts before makeClassicDiarizer, so building the diarizer counts
                // towards s/hour.
                const auto began = std::chrono::steady_clock::now();
                const auto turns = diarization::makeClassicDiarizer({.threads = 2})->diarize(c.samples);
                diarizing += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                audio += double(c.samples.size()) / diarization::sampleRate;
                der += diarizationErrorRate(c.reference, turns);
                // The comparison adds 1 for each run whose speaker count matches the generated
                // one.
                right += speakerCount(turns) == c.speakers;
                ++runs;
            }
        std::printf("%-72s %7.2f%% %5d/%d %8.1f\n", conversation::describe(conditions).c_str(), der / runs * 100, right,
                    runs, diarizing / audio * 3600);
    }
}

// Reads the array that mirvel-diarize prints with --json; input that is not a JSON array yields no
// turns, and a missing key reads as 0.
std::vector<diarization::SpeakerTurn> parseTurns(const QByteArray& json)
{
    std::vector<diarization::SpeakerTurn> turns;
    for (const QJsonValue item : QJsonDocument::fromJson(json).array()) {
        const QJsonObject turn = item.toObject();
        turns.push_back({turn["speaker"].toInt(), turn["start"].toDouble(), turn["end"].toDouble()});
    }
    return turns;
}

}

int main()
{
    std::printf("%-20s %6s %10s %10s %9s\n", "case", "seed", "DER", "no collar", "speakers");
    // Setting the variable, to any value, prints only the condition table after the header line.
    if (std::getenv("MIRVEL_DIARIZER_CONDITIONS_ONLY")) {
        printConditionTable();
        return 0;
    }
    // Every case on seeds 1 to 3; the second error rate passes a collar of 0.
    for (const auto& [id, name] : conversation::allCases()) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const auto c = conversation::generate(id, seed);
            const auto turns = diarization::makeClassicDiarizer({.threads = 2})->diarize(c.samples);
            std::printf("%-20s %6u %9.2f%% %9.2f%% %5d / %d\n", name, seed,
                        diarizationErrorRate(c.reference, turns) * 100, diarizationErrorRate(c.reference, turns, 0) * 100,
                        speakerCount(turns), c.speakers);
        }
    }

    printConditionTable();

    for (int voices : {5, 6}) {
        // The 10-minute meetings use seed 5, which the seed column prints as 5u.
        const auto c = conversation::generateMeeting(600, voices, 5);
        const auto turns = diarization::makeClassicDiarizer({.threads = 2})->diarize(c.samples);
        std::printf("%-20s %6u %9.2f%% %9.2f%% %5d / %d\n", voices == 5 ? "10 min, 5 voices" : "10 min, 6 voices", 5u,
                    diarizationErrorRate(c.reference, turns) * 100, diarizationErrorRate(c.reference, turns, 0) * 100,
                    speakerCount(turns), c.speakers);
    }

    // Left in the build tree, for trying mirvel-diarize by hand.
    const QString wav = QStringLiteral(MIRVEL_BENCH_FOLDER "/diarizer-meeting.wav");
    // Seed 11; the real-time factor is tool seconds over audio seconds, so 90 s for 3600 s of
    // audio prints 0.0250, and peak memory divides kilobytes by 1024.
    const auto meeting = conversation::generateMeeting(meetingSeconds, meetingSpeakers, 11);
    conversation::writeWav(wav.toStdString(), meeting.samples);
    const double audioSeconds = double(meeting.samples.size()) / diarization::sampleRate;
    const ToolRun run = runTool(wav);
    const auto turns = parseTurns(run.output);
    std::printf("\n%.0f-minute meeting, %d speakers, 2 threads: %.1f s (real-time factor %.4f), peak memory %.0f MB, "
                "DER %.2f%% (no collar %.2f%%), %d speakers found\n",
                audioSeconds / 60, meetingSpeakers, run.seconds, run.seconds / audioSeconds,
                double(run.peakKilobytes) / 1024, diarizationErrorRate(meeting.reference, turns) * 100,
                diarizationErrorRate(meeting.reference, turns, 0) * 100, speakerCount(turns));
    return 0;
}
