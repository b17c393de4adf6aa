#include "ConversationGenerator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>

namespace conversation {
namespace {

constexpr int rate = 16000;
constexpr double speechRms = 0.1;    // −20 dBFS
constexpr double noiseRms = 0.001;   // −60 dBFS

struct Voice {
    const char* name;
    QString program;
    QStringList arguments;  // the text and output file follow
};

// Distinct voices: flite's recorded speakers and espeak-ng variants at their own pitch.
const std::vector<Voice>& voices()
{
    static const std::vector<Voice> list = {
        {"flite-slt", "flite", {"-voice", "slt"}},
        {"espeak-m3", "espeak-ng", {"-v", "en-us+m3", "-p", "35", "-s", "165"}},
        {"flite-awb", "flite", {"-voice", "awb"}},
        {"espeak-f2", "espeak-ng", {"-v", "en+f2", "-p", "70", "-s", "175"}},
        {"flite-rms", "flite", {"-voice", "rms"}},
        {"espeak-m1", "espeak-ng", {"-v", "en-gb+m1", "-p", "50", "-s", "150"}},
    };
    return list;
}

const std::vector<const char*> sentences = {
    "Let us review the budget for the next quarter before we decide anything.",
    "I think the release should wait until the tests are green again.",
    "The customer asked for a demo on Thursday afternoon, if that works for everyone.",
    "We moved the server to the new data centre last week without any downtime.",
    "Can you send me the numbers from the marketing campaign when you have them?",
    "The design team finished the mock ups, and they look really promising.",
    "My main concern is the hiring plan, because we are already behind schedule.",
    "Let me share my screen so that everybody can see the latest figures.",
    "We should schedule a follow up meeting with the legal department.",
    "The new onboarding flow reduced support tickets by almost a third.",
    "I will write the summary tonight and circulate it tomorrow morning.",
    "Does anybody object to moving the deadline by two weeks?",
    "The prototype runs on the old hardware, but it is rather slow.",
    "Our partners in Berlin would like to join the next planning session.",
    "I spoke with the vendor, and they can deliver the parts in March.",
    "Please remember to update the documentation before the next sprint.",
    "The survey results show that most users prefer the simpler layout.",
    "We need a decision on the pricing model by the end of the month.",
    "Honestly, I am not convinced that this feature is worth the effort.",
    "Let us keep the agenda short today, since several people are travelling.",
};

const std::vector<const char*> backChannelWords = {"yes", "okay", "right", "sure", "yeah", "mm hmm"};

QString cacheFolder()
{
    const QString folder = QStringLiteral(MIRVEL_VOICE_CACHE);
    QDir().mkpath(folder);
    return folder;
}

std::vector<float> readWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray data = file.readAll();
    std::vector<float> samples;
    int channels = 1, sampleRate = 0, bits = 0;
    for (qsizetype at = 12; at + 8 <= data.size();) {
        const QByteArray id = data.mid(at, 4);
        const QByteArray sizeBytes = data.mid(at + 4, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, sizeBytes.constData(), 4);
        const char* body = data.constData() + at + 8;
        if (id == "fmt " && size >= 16 && at + 8 + 16 <= data.size()) {
            std::uint16_t c = 0, b = 0;
            std::uint32_t r = 0;
            std::memcpy(&c, body + 2, 2);
            std::memcpy(&r, body + 4, 4);
            std::memcpy(&b, body + 14, 2);
            channels = c, sampleRate = int(r), bits = b;
        } else if (id == "data") {
            const qsizetype available = std::min<qsizetype>(size, data.size() - at - 8);
            for (qsizetype i = 0; i + 2 * channels <= available; i += 2 * channels) {
                std::int16_t v = 0;
                std::memcpy(&v, body + i, 2);
                samples.push_back(float(v) / 32768.0f);
            }
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    if (sampleRate != rate || bits != 16)
        throw std::runtime_error("unexpected format in " + path.toStdString());
    return samples;
}

void run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + " failed: " + QString::fromUtf8(process.readAllStandardError())).toStdString());
}

// The utterance trimmed to its voiced part and brought to one loudness.
std::vector<float> utterance(const Voice& voice, const QString& key, const char* text)
{
    const QString cached = cacheFolder() + "/" + voice.name + "-" + key + ".wav";
    if (!QFile::exists(cached)) {
        // Made beside the cache and renamed into place, on the same file
        // system, so that parallel test runs never read half a file.
        QTemporaryDir scratch(cacheFolder() + "/making-XXXXXX");
        const QString raw = scratch.filePath("raw.wav"), converted = scratch.filePath("16k.wav");
        if (voice.program == "flite")
            run("flite", voice.arguments + QStringList{"-t", text, "-o", raw});
        else
            run("espeak-ng", voice.arguments + QStringList{"-w", raw, text});
        run("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", converted});
        // Fails only when another run got there first, with the same sound.
        QFile::rename(converted, cached);
    }
    std::vector<float> samples = readWav(cached);
    constexpr std::size_t frame = 160;
    double loudest = 0;
    std::vector<double> power;
    for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
        double sum = 0;
        for (std::size_t i = at; i < at + frame; ++i)
            sum += double(samples[i]) * samples[i];
        power.push_back(sum / frame);
        loudest = std::max(loudest, sum / frame);
    }
    const double voiced = loudest * 1e-4;  // 40 dB below the loudest frame
    std::size_t first = power.size(), last = 0;
    for (std::size_t i = 0; i < power.size(); ++i)
        if (power[i] > voiced) {
            first = std::min(first, i);
            last = i;
        }
    if (first > last)
        throw std::runtime_error("silent utterance " + cached.toStdString());
    std::vector<float> trimmed(samples.begin() + std::ptrdiff_t(first * frame),
                               samples.begin() + std::ptrdiff_t((last + 1) * frame));
    double sum = 0;
    for (float v : trimmed)
        sum += double(v) * v;
    const float gain = float(speechRms / std::sqrt(sum / double(trimmed.size())));
    for (float& v : trimmed)
        v = std::clamp(v * gain, -1.0f, 1.0f);
    return trimmed;
}

// The clip played `factor` times as fast, by linear interpolation.
std::vector<float> retimed(const std::vector<float>& clip, double factor)
{
    std::vector<float> out(std::size_t(double(clip.size()) / factor));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double at = double(i) * factor;
        const std::size_t left = std::min(std::size_t(at), clip.size() - 1);
        const std::size_t right = std::min(left + 1, clip.size() - 1);
        const float share = float(at - double(left));
        out[i] = clip[left] * (1 - share) + clip[right] * share;
    }
    return out;
}

class Layout {
public:
    Layout(std::vector<int> voiceOfSpeaker, unsigned seed) : m_voice(std::move(voiceOfSpeaker)), m_random(seed)
    {
        m_conversation.speakers = int(m_voice.size());
    }

    std::mt19937& random() { return m_random; }
    double seconds() const { return double(m_conversation.samples.size()) / rate; }
    // Long meetings say each sentence many times; a real voice never says one
    // twice alike, so each saying is played a little faster or slower.
    void varySayings() { m_varied = true; }

    void pause(double lowest, double highest)
    {
        const double seconds = std::uniform_real_distribution<double>(lowest, highest)(m_random);
        m_conversation.samples.resize(m_conversation.samples.size() + std::size_t(seconds * rate), 0.0f);
    }

    void sentence(int speaker, double longest = 0)
    {
        const std::size_t index = std::uniform_int_distribution<std::size_t>(0, sentences.size() - 1)(m_random);
        say(speaker, utterance(voice(speaker), "s" + QString::number(index), sentences[index]), longest);
    }

    void backChannel(int speaker)
    {
        const std::size_t index = std::uniform_int_distribution<std::size_t>(0, backChannelWords.size() - 1)(m_random);
        std::vector<float> word = utterance(voice(speaker), "b" + QString::number(index), backChannelWords[index]);
        say(speaker, word, 0.6);
    }

    Conversation finish()
    {
        pause(0.5, 0.5);
        std::normal_distribution<float> noise(0.0f, float(noiseRms));
        for (float& v : m_conversation.samples)
            v += noise(m_random);
        return std::move(m_conversation);
    }

private:
    const Voice& voice(int speaker) const { return voices()[std::size_t(m_voice[std::size_t(speaker)])]; }

    void say(int speaker, std::vector<float> clip, double longest)
    {
        if (m_varied)
            clip = retimed(clip, std::uniform_real_distribution<double>(0.97, 1.03)(m_random));
        if (longest > 0 && clip.size() > std::size_t(longest * rate))
            clip.resize(std::size_t(longest * rate));
        const std::size_t at = m_conversation.samples.size();
        m_conversation.samples.insert(m_conversation.samples.end(), clip.begin(), clip.end());
        m_conversation.reference.push_back(
            {speaker, double(at) / rate, double(at + clip.size()) / rate});
    }

    std::vector<int> m_voice;
    std::mt19937 m_random;
    bool m_varied = false;
    Conversation m_conversation;
};

// Random turns, never the same speaker twice in a row.
void takeTurns(Layout& layout, int speakers, int turns)
{
    int current = 0;
    for (int t = 0; t < turns; ++t) {
        if (t > 0)
            layout.pause(0.3, 0.9);
        layout.sentence(current);
        current = (current + 1 + std::uniform_int_distribution<int>(0, speakers - 2)(layout.random())) % speakers;
    }
}

}

const std::vector<CaseInfo>& allCases()
{
    static const std::vector<CaseInfo> cases = {
        {Case::twoAlternating, "two alternating"}, {Case::threeSpeakers, "three speakers"},
        {Case::fourSpeakers, "four speakers"},     {Case::oneDominant, "one dominant"},
        {Case::talksOnce, "talks once for 3 s"},   {Case::backChannels, "back-channels"},
        {Case::oneSpeaker, "one speaker"},         {Case::silenceOnly, "silence only"},
    };
    return cases;
}

Conversation generate(Case id, unsigned seed)
{
    switch (id) {
    case Case::twoAlternating: {
        Layout layout({0, 1}, seed);
        takeTurns(layout, 2, 16);
        return layout.finish();
    }
    case Case::threeSpeakers: {
        Layout layout({2, 3, 4}, seed);
        takeTurns(layout, 3, 18);
        return layout.finish();
    }
    case Case::fourSpeakers: {
        Layout layout({0, 1, 2, 3}, seed);
        takeTurns(layout, 4, 22);
        return layout.finish();
    }
    case Case::oneDominant: {
        Layout layout({4, 1}, seed);
        for (int t = 0; t < 6; ++t) {
            for (int s = 0; s < 3; ++s) {
                layout.sentence(0);
                layout.pause(0.3, 0.8);
            }
            layout.sentence(1, 2.5);
            layout.pause(0.3, 0.8);
        }
        return layout.finish();
    }
    case Case::talksOnce: {
        Layout layout({0, 2, 5}, seed);
        takeTurns(layout, 2, 8);
        layout.pause(0.3, 0.9);
        layout.sentence(2, 3.0);
        layout.pause(0.3, 0.9);
        takeTurns(layout, 2, 8);
        return layout.finish();
    }
    case Case::backChannels: {
        Layout layout({1, 4}, seed);
        for (int t = 0; t < 12; ++t) {
            const int talker = t % 4 < 2 ? 0 : 1;
            layout.sentence(talker);
            layout.pause(0.3, 0.6);
            layout.backChannel(1 - talker);
            layout.pause(0.3, 0.6);
        }
        return layout.finish();
    }
    case Case::oneSpeaker: {
        Layout layout({3}, seed);
        for (int t = 0; t < 12; ++t) {
            layout.sentence(0);
            layout.pause(0.3, 0.9);
        }
        return layout.finish();
    }
    case Case::silenceOnly: {
        Layout layout({}, seed);
        layout.pause(20, 20);
        return layout.finish();
    }
    }
    return {};
}

Conversation generateMeeting(double seconds, int speakers, unsigned seed)
{
    std::vector<int> voiceOfSpeaker;
    for (int s = 0; s < speakers; ++s)
        voiceOfSpeaker.push_back(s % int(voices().size()));
    Layout layout(voiceOfSpeaker, seed);
    layout.varySayings();
    int current = 0;
    while (layout.seconds() < seconds) {
        layout.sentence(current);
        layout.pause(0.3, 0.9);
        // Now and then one speaker says two sentences in a row.
        if (speakers > 1 && std::uniform_real_distribution<double>(0, 1)(layout.random()) < 0.7)
            current = (current + 1 + std::uniform_int_distribution<int>(0, speakers - 2)(layout.random())) % speakers;
    }
    return layout.finish();
}

void writeWav(const std::string& path, const std::vector<float>& samples)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path);
    auto put32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
    file.write("RIFF");
    put32(36 + bytes);
    file.write("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    file.write("data");
    put32(bytes);
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        pcm[i] = std::int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    file.write(reinterpret_cast<const char*>(pcm.data()), qint64(bytes));
    if (!file.commit())
        throw std::runtime_error("cannot write " + path);
}

}
