#include "engines/diarization/Diarizer.h"

#include "engines/diarization/ChangeDetection.h"
#include "engines/diarization/Features.h"
#include "engines/diarization/Pitch.h"
#include "engines/diarization/Resegmentation.h"
#include "engines/diarization/TurnCleanup.h"
#include "engines/diarization/VoiceActivity.h"
#include "engines/diarization/VoiceClustering.h"

#include <algorithm>

namespace diarization {
namespace {

// The background model learns from the recording's own speech. Half a minute
// of talk cannot fill 128 components: each fits a few turns' own sounds, and
// one voice's turns come out as several voices. So the model has one
// component per 0.4 s from the first speech to the last, and the full 128
// from about 50 s on. That stretch sets the size rather than the speech found
// in it: noise hides speech from the voice detector, and noisy meetings that
// lost components to that told their voices apart worse. Silence before and
// after the talk, as when recording starts early, counts for nothing.
constexpr int mostBackgroundComponents = 128;
constexpr int fewestBackgroundComponents = 16;
constexpr std::size_t framesPerComponent = 40;

int backgroundComponents(const FrameRanges& speech)
{
    const std::size_t talk = speech.back().end - speech.front().begin;
    return int(std::clamp<std::size_t>(talk / framesPerComponent, fewestBackgroundComponents,
                                       mostBackgroundComponents));
}

class ClassicDiarizer : public Diarizer {
public:
    explicit ClassicDiarizer(const DiarizerOptions& options) : m_options(options) {}

    std::vector<SpeakerTurn> diarize(std::span<const float> samples, std::stop_token stop) override
    {
        const auto checkStop = [&stop] {
            if (stop.stop_requested())
                throw Cancelled();
        };
        engines::ThreadPool pool(std::max(m_options.threads, 1));
        Features features = computeFeatures(samples, pool);
        checkStop();
        const FrameRanges speech = detectSpeech(features);
        if (speech.empty())
            return {};
        std::vector<std::size_t> speechFrames;
        for (const FrameRange& r : speech)
            for (std::size_t f = r.begin; f < r.end; ++f)
                speechFrames.push_back(f);
        normaliseMean(features, speechFrames);
        speechFrames = {};
        const PitchTrack pitch = trackPitch(samples, features.frames, speech, pool);

        const VoiceModel model = modelVoices(features, speech, backgroundComponents(speech), pool, stop);
        checkStop();
        const FrameRanges pieces = splitAtSpeakerChanges(features, speech, pool);
        checkStop();
        std::vector<int> cluster =
            clusterByVoice(features, pitch, model, speech, pieces, m_options.maxSpeakers, pool);
        checkStop();
        cluster = refineClusters(features, pitch, pieces, std::move(cluster), m_options.maxSpeakers, pool, stop);
        checkStop();

        FrameLabels labels(features.frames, -1);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            std::fill(labels.begin() + std::ptrdiff_t(pieces[i].begin), labels.begin() + std::ptrdiff_t(pieces[i].end),
                      cluster[i]);
        labels = resegment(features, speech, model.background, model.top, std::move(labels), pool);
        return turnsFromLabels(labels);
    }

private:
    DiarizerOptions m_options;
};

}

std::unique_ptr<Diarizer> makeClassicDiarizer(const DiarizerOptions& options)
{
    return std::make_unique<ClassicDiarizer>(options);
}

}
