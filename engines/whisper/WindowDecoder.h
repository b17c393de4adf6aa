#pragma once

#include "engines/whisper/Decoder.h"
#include "engines/whisper/Tokenizer.h"
#include "engines/whisper/Whisper.h"

#include <random>
#include <span>
#include <stop_token>
#include <vector>

namespace whisper {

// One decoding attempt of one window at one temperature.
struct Attempt {
    std::vector<int> tokens;  // sampled, up to the end of text (excluded)
    float temperature = 0;
    double avgLogProb = 0;  // over the sampled tokens and the end of text
    double firstLogProb = 0;
    double noSpeechProb = 0;
    double compressionRatio = 0;
};

// Greedy or sampled decoding of the window whose audio the decoder holds, with the
// logit rules of the options. Reuses its buffers between attempts; one caller at a
// time. Throws whisper::Cancelled when `stop` fires between tokens.
class WindowDecoder {
public:
    WindowDecoder(Decoder& decoder, const Tokenizer& tokenizer, int textContext);

    // `initial`: [startofprev, prompt…] sot, language, task[, notimestamps].
    Attempt decode(std::span<const int> initial, int sotIndex, float temperature, const DecodingOptions& options,
                                  std::mt19937_64& random, std::stop_token stop);

private:
    int choose(float temperature, int topK, std::mt19937_64& random);

    Decoder& m_decoder;
    const Tokenizer& m_tokenizer;
    int m_textContext;
    std::vector<int> m_suppressed;
    std::vector<float> m_logits;
    std::vector<int> m_tokens;
    std::vector<int> m_order;
    std::vector<double> m_weights;
};

}
