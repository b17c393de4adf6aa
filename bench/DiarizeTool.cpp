// mirvel-diarize --audio FILE [--threads N] [--json]
// Prints who spoke when in a recording: one "speaker start end" line per turn
// (seconds), or with --json one array of {"speaker", "start", "end"} objects.
// Exit status 2 for wrong arguments, 1 when the audio cannot be read.

#include "engines/diarization/Diarizer.h"
#include "transcription/DiarizationService.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: mirvel-diarize --audio FILE [--threads N] [--json]\n", stderr);
    return 2;
}

}

int main(int argc, char** argv)
{
    QString audio;
    int threads = 1;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--audio") == 0 && i + 1 < argc) {
            audio = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            bool number = false;
            threads = QString::fromLocal8Bit(argv[++i]).toInt(&number);
            if (!number || threads < 1)
                return usage();
        } else if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else {
            return usage();
        }
    }
    if (audio.isEmpty())
        return usage();

    std::vector<diarization::SpeakerTurn> turns;
    try {
        const std::vector<float> samples = DiarizationService::readSamples(audio);
        turns = diarization::makeClassicDiarizer({.threads = threads})->diarize(samples);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mirvel-diarize: %s\n", error.what());
        return 1;
    }
    if (json) {
        std::string out = "[";
        for (std::size_t i = 0; i < turns.size(); ++i) {
            char item[96];
            std::snprintf(item, sizeof item, "%s{\"speaker\":%d,\"start\":%.3f,\"end\":%.3f}", i ? "," : "",
                          turns[i].speaker, turns[i].start, turns[i].end);
            out += item;
        }
        std::printf("%s]\n", out.c_str());
    } else {
        for (const auto& turn : turns)
            std::printf("%d %.3f %.3f\n", turn.speaker, turn.start, turn.end);
    }
    return 0;
}
