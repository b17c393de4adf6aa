/*
 * Judges each decoding attempt and turns its tokens into timed segments. needsFallback asks
 * whether to retry at a higher temperature, and isSilent asks whether the window holds no speech.
 * cutSegments splits the sampled tokens at timestamp pairs and works out how many frames the
 * window advances.
 */
#include "engines/whisper/WindowRules.h"

#include "engines/whisper/Mel.h"
#include "engines/whisper/Text.h"

#include <algorithm>

namespace whisper {
namespace {
constexpr int framesPerTimestamp = 2;  // 3000 mel frames onto 1500 encoder positions
}

// Multiplies before dividing and does the multiplication in int.
double framesToSeconds(int frames) { return static_cast<double>(frames * hopLength) / Model::sampleRate; }

bool needsFallback(const Attempt& attempt, const DecodingOptions& options)
{
    const bool unlikely = options.logProbThreshold && attempt.avgLogProb < *options.logProbThreshold;
    // A likely no-speech window with a low average log probability is not retried; isSilent judges
    // it instead.
    if (options.noSpeechThreshold && attempt.noSpeechProb > *options.noSpeechThreshold && unlikely) return false;
    return unlikely
            || (options.compressionRatioThreshold && attempt.compressionRatio > *options.compressionRatioThreshold)
            || (options.firstTokenLogProbThreshold && attempt.firstLogProb < *options.firstTokenLogProbThreshold);
}

bool isSilent(const Attempt& attempt, const DecodingOptions& options)
{
    return options.noSpeechThreshold && attempt.noSpeechProb > *options.noSpeechThreshold
            && !(options.logProbThreshold && attempt.avgLogProb > *options.logProbThreshold);
}

WindowSegments cutSegments(std::span<const int> tokens, const Tokenizer& tokenizer, double timeOffset,
                                                      int segmentFrames)
{
    WindowSegments result;
    const std::size_t n = tokens.size();
    const auto isTimestamp = [&](std::size_t i) { return tokenizer.isTimestamp(tokens[i]); };
    const auto add = [&](std::size_t from, std::size_t to, double start, double end) {
        Segment segment;
        segment.start = start;
        segment.end = end;
        segment.tokens.assign(tokens.begin() + static_cast<long>(from), tokens.begin() + static_cast<long>(to));
        std::vector<int> text;
        std::copy_if(segment.tokens.begin(), segment.tokens.end(), std::back_inserter(text),
                                  [&](int t) { return t < tokenizer.eot; });
        segment.text = tokenizer.decode(text);
        // A blank or zero-length segment is still added, but with empty text and no tokens.
        if (segment.start == segment.end || trimmed(segment.text).empty()) {
            segment.text.clear();
            segment.tokens.clear();
        }
        result.segments.push_back(std::move(segment));
    };

    // True when the text ends with a lone timestamp, which closes the final segment.
    const bool singleTimestampEnding = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
    std::vector<std::size_t> cuts;
    // Cuts at every pair of adjacent timestamps. For [t0 a b t1 t1 c t2], the cut is at 4, and a
    // lone ending adds 7. That gives the segments t0–t1 and t1–t2, and the window advances by
    // segmentFrames.
    for (std::size_t i = 1; i < n; ++i)
        if (isTimestamp(i - 1) && isTimestamp(i)) cuts.push_back(i);

    if (!cuts.empty()) {
        if (singleTimestampEnding) cuts.push_back(n);
        std::size_t last = 0;
        for (std::size_t cut : cuts) {
            add(last, cut, timeOffset + tokenizer.timestampSeconds(tokens[last]),
                    timeOffset + tokenizer.timestampSeconds(tokens[cut - 1]));
            last = cut;
        }
        // Without a lone ending, the text after the last pair is unfinished, so the seek stops at
        // that pair's closing timestamp, two frames per timestamp step.
        result.seekAdvance = singleTimestampEnding ? segmentFrames
                                                                                              : (tokens[last - 1] - tokenizer.timestampBegin) * framesPerTimestamp;
        return result;
    }
    double duration = framesToSeconds(segmentFrames);
    const auto lastTimestamp = std::find_if(tokens.rbegin(), tokens.rend(), [&](int t) { return tokenizer.isTimestamp(t); });
    // With no pair, a single segment covers every token. It ends at the last timestamp unless that
    // is the first timestamp token or there is none; in those cases it spans the whole segment.
    if (lastTimestamp != tokens.rend() && *lastTimestamp != tokenizer.timestampBegin)
        duration = tokenizer.timestampSeconds(*lastTimestamp);
    add(0, n, timeOffset, timeOffset + duration);
    result.seekAdvance = segmentFrames;
    return result;
}

}
