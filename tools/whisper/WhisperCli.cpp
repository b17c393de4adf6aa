// mirvel-whisper --model DIR --audio FILE [--language xx] [--threads N] [--no-fallback]
//                [--no-timestamps] [--json]
// Prints the segments and the language, or with --json one object that also holds
// every window's token ids and the kernel set that ran. Timings go to standard
// error, and so does a kernel set that fails its load check.
#include "AudioReader.h"

#include "engines/common/EngineLog.h"
#include "engines/common/JsonString.h"
#include "engines/whisper/Whisper.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {
using engines::jsonString;

// threads 0 is passed on to Model::load unchanged; an empty language leaves DecodingOptions' own
// language choice.
struct Arguments {
    std::string model, audio, language;
    int threads = 0;
    bool noFallback = false, noTimestamps = false, json = false;
};

const char* usage = "usage: mirvel-whisper --model DIR --audio FILE [--language xx] [--threads N] [--no-fallback] "
                    "[--no-timestamps] [--json]\n";

// Any unknown word, or a valued flag given last without its value, fails the parse. Repeats
// overwrite earlier values, atoi turns a non-number into 0, and the parse succeeds only when both
// --model and --audio are given.
bool parse(int argc, char** argv, Arguments& args)
{
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        if (flag == "--model" && hasValue)
            args.model = argv[++i];
        else if (flag == "--audio" && hasValue)
            args.audio = argv[++i];
        else if (flag == "--language" && hasValue)
            args.language = argv[++i];
        else if (flag == "--threads" && hasValue)
            args.threads = std::atoi(argv[++i]);
        else if (flag == "--no-fallback")
            args.noFallback = true;
        else if (flag == "--no-timestamps")
            args.noTimestamps = true;
        else if (flag == "--json")
            args.json = true;
        else
            return false;
    }
    return !args.model.empty() && !args.audio.empty();
}

// %.17g prints enough digits for a double to read back identically, for example 0.1 as
// 0.10000000000000001.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Gives a JSON array of ids, such as [3,7], or [] when empty.
std::string list(const std::vector<int>& ids)
{
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < ids.size(); ++i)
        out << (i ? "," : "") << ids[i];
    out << "]";
    return out.str();
}

// Builds the whole JSON object by hand; every string goes through jsonString and every number
// through number().
std::string json(const whisper::Transcript& t, const char* kernels)
{
    std::ostringstream out;
    out << "{\"language\":" << jsonString(t.language) << ",\"text\":" << jsonString(t.text)
        << ",\"kernels\":" << jsonString(kernels) << ",\"segments\":[";
    for (std::size_t i = 0; i < t.segments.size(); ++i) {
        const auto& s = t.segments[i];
        out << (i ? "," : "") << "{\"start\":" << number(s.start) << ",\"end\":" << number(s.end)
            << ",\"text\":" << jsonString(s.text) << ",\"tokens\":" << list(s.tokens) << "}";
    }
    out << "],\"windows\":[";
    for (std::size_t i = 0; i < t.windows.size(); ++i) {
        const auto& w = t.windows[i];
        out << (i ? "," : "") << "{\"start\":" << number(w.start) << ",\"tokens\":" << list(w.tokens)
            << ",\"temperature\":" << number(w.temperature) << ",\"avg_logprob\":" << number(w.avgLogProb)
            << ",\"compression_ratio\":" << number(w.compressionRatio)
            << ",\"no_speech_prob\":" << number(w.noSpeechProb) << ",\"skipped\":" << (w.skipped ? "true" : "false")
            << "}";
    }
    out << "]}";
    return out.str();
}

std::string clock(double seconds)
{
    // Rounds to the nearest millisecond, and minutes are not capped at 59: 3725.5 s gives 3725500
    // ms, printed as 62:05.500.
    const auto millis = static_cast<long>(seconds * 1000.0 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld.%03ld", millis / 60000, millis / 1000 % 60, millis % 1000);
    return text;
}

}

int main(int argc, char** argv)
{
    Arguments args;
    if (!parse(argc, argv, args)) {
        std::cerr << usage;
        // Exit code 2 means bad arguments, 1 any failure while running, and 0 success.
        return 2;
    }
    engines::setLog(engines::warningsToStandardError("mirvel-whisper"));
    try {
        using Clock = std::chrono::steady_clock;
        // Timestamps between the stages give separate read, load and transcribe times for the
        // report on standard error.
        const auto started = Clock::now();
        const std::vector<float> samples = readAudio(args.audio);
        const auto loaded = Clock::now();
        const auto model = whisper::Model::load(args.model, args.threads);
        const auto ready = Clock::now();

        whisper::DecodingOptions options;
        if (!args.language.empty())
            options.language = args.language;
        if (args.noFallback)
            options.temperatureFallbackCount = 0;
        options.withoutTimestamps = args.noTimestamps;
        const whisper::Transcript transcript = model->transcribe(samples, options);
        const auto done = Clock::now();

        if (args.json) {
            std::cout << json(transcript, model->kernelName()) << "\n";
        } else {
            // Segments with empty text are left out of the plain listing but kept in the JSON.
            for (const auto& s : transcript.segments)
                if (!s.text.empty())
                    std::cout << "[" << clock(s.start) << " --> " << clock(s.end) << "] " << s.text << "\n";
            std::cout << "language: " << transcript.language << "\n";
        }
        std::cout.flush();  // the output before the timings, also when both go to one pipe
        const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        // The audio length is derived from the sample count, so it reflects what was decoded.
        const double audioSeconds = static_cast<double>(samples.size()) / whisper::Model::sampleRate;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "audio %.1f s (read in %.0f ms), model loaded in %.0f ms, transcribed in %.0f ms (%s), "
                     "real-time factor %.4f, peak memory %.0f MB\n", audioSeconds, ms(started, loaded),
                     ms(loaded, ready), ms(ready, done), model->kernelName(),
                     audioSeconds > 0 ? ms(ready, done) / 1000.0 / audioSeconds : 0.0,
                     static_cast<double>(usage.ru_maxrss) / 1024.0);
    } catch (const std::exception& error) {
        std::cerr << "mirvel-whisper: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
