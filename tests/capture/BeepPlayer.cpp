#include "BeepPlayer.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int rate = 48000;
constexpr milliseconds chunk{10};
// What the stream keeps queued: the player may wait that long for the
// processor before the sink runs dry.
constexpr milliseconds queued{1000};

constexpr int framesOf(milliseconds length)
{
    return int(rate * length.count() / 1000);
}

constexpr uint32_t bytesOf(milliseconds length)
{
    return uint32_t(framesOf(length) * int(sizeof(std::int16_t)));
}

std::vector<std::int16_t> sine(double frequency, milliseconds length)
{
    std::vector<std::int16_t> samples(size_t(framesOf(length)));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(0.9 * 32767 * std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return samples;
}

[[noreturn]] void fail(const char* what, int error)
{
    throw std::runtime_error(std::string(what) + ": " + pa_strerror(error));
}
}

BeepPlayer::BeepPlayer(double frequency, const QString& sink) : m_beep(sine(frequency, beepLength))
{
    const pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};
    // After an underrun the stream starts again with its next chunk, not only
    // once the whole queue has filled up again.
    const pa_buffer_attr buffer{uint32_t(-1), bytesOf(queued), bytesOf(chunk), uint32_t(-1), uint32_t(-1)};
    const QByteArray device = sink.toUtf8();
    int error = 0;
    m_stream = pa_simple_new(nullptr, "Mirvel tests", PA_STREAM_PLAYBACK, sink.isEmpty() ? nullptr : device.constData(),
                             "beeps", &format, nullptr, &buffer, &error);
    if (!m_stream)
        fail("cannot open a stream to play beeps", error);
    m_thread = std::thread([this] { play(); });
}

BeepPlayer::~BeepPlayer()
{
    m_stopping = true;
    m_thread.join();
    pa_simple_free(m_stream);
}

void BeepPlayer::beepAt(Clock::time_point at)
{
    const std::scoped_lock lock(m_mutex);
    m_requests.push_back(at);
}

std::vector<BeepPlayer::Clock::time_point> BeepPlayer::onsets() const
{
    const std::scoped_lock lock(m_mutex);
    if (m_error)
        throw std::runtime_error(*m_error);
    return m_onsets;
}

void BeepPlayer::play()
{
    try {
        playUntilStopped();
    } catch (const std::runtime_error& error) {
        const std::scoped_lock lock(m_mutex);
        m_error = error.what();
    }
}

void BeepPlayer::playUntilStopped()
{
    const std::vector<std::int16_t> silence(size_t(framesOf(chunk)), 0);
    while (!m_stopping) {
        if (!beepIsDue()) {
            write(silence);
            continue;
        }
        write(m_beep);
        // Written whole, the beep sounds on the sink's clock whatever this thread does next.
        const Clock::time_point onset = soundsAt(beepLength);
        const std::scoped_lock lock(m_mutex);
        m_onsets.push_back(onset);
    }
}

bool BeepPlayer::beepIsDue()
{
    const Clock::time_point next = soundsAt(microseconds(0));
    const std::scoped_lock lock(m_mutex);
    if (m_requests.empty() || next + chunk / 2 < m_requests.front())
        return false;
    m_requests.pop_front();
    return true;
}

void BeepPlayer::write(const std::vector<std::int16_t>& samples)
{
    int error = 0;
    if (pa_simple_write(m_stream, samples.data(), samples.size() * sizeof(std::int16_t), &error) < 0)
        fail("cannot play beeps", error);
}

BeepPlayer::Clock::time_point BeepPlayer::soundsAt(microseconds back) const
{
    // The latency is measured at some moment between the two readings of the
    // clock: read again when the thread was held up in between.
    for (int attempt = 0;; ++attempt) {
        const Clock::time_point before = Clock::now();
        int error = 0;
        const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
        const Clock::time_point after = Clock::now();
        if (latency == pa_usec_t(-1))
            fail("cannot tell when beeps sound", error);
        if (after - before < milliseconds(2) || attempt == 10)
            return before + (after - before) / 2 + microseconds(latency) - back;
    }
}
