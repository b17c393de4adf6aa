#pragma once

#include "engines/whisper/Tokenizer.h"
#include "engines/whisper/Whisper.h"
#include "engines/whisper/WindowDecoder.h"

#include <span>
#include <vector>

// What the long-form transcriber decides about one decoded window. Pure functions.
namespace whisper {

// Too repetitive or too unlikely for the options, unless it looks like silence.
bool needsFallback(const Attempt& attempt, const DecodingOptions& options);

// Likely silence and not confidently decoded: the window yields nothing.
bool isSilent(const Attempt& attempt, const DecodingOptions& options);

struct WindowSegments {
    std::vector<Segment> segments;  // instantaneous or empty ones keep their times with no text
    int seekAdvance = 0;  // mel frames to the next window
};

// Splits sampled tokens at each pair of adjacent timestamps. The window advances to
// the last closed segment's end, or by the whole window when it ended on a single
// timestamp or held no pair (an unfinished tail is decoded again in the next window).
WindowSegments cutSegments(std::span<const int> tokens, const Tokenizer& tokenizer, double timeOffset,
                                                      int segmentFrames);

// frames * hop / rate, computed in that order so times agree to the last bit.
double framesToSeconds(int frames);

}
