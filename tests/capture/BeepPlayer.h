#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct pa_simple;

// Plays beeps of one frequency into a PulseAudio sink (the default one when
// `sink` is empty) and tells when each one really began to sound. Its stream
// runs, silent, from construction on and asks for a second queued: a player
// started for the beeps would begin late by however long a busy machine takes
// to start it, and one with a short queue falls silent whenever it waits for
// the processor, which pushes every later beep back and leaves this side's
// reckoning of the sound server's clock wrong for a while.
class BeepPlayer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds beepLength{150};

    // Throws std::runtime_error when the stream cannot be opened.
    explicit BeepPlayer(double frequency, const QString& sink = {});
    ~BeepPlayer();
    BeepPlayer(const BeepPlayer&) = delete;
    BeepPlayer& operator=(const BeepPlayer&) = delete;

    // The next beep sounds at `at`, or as soon after as the stream's queue
    // lets it.
    void beepAt(Clock::time_point at);
    // When each beep placed so far begins (or began) to sound, in order;
    // throws std::runtime_error when the stream failed.
    std::vector<Clock::time_point> onsets() const;

private:
    void play();
    void playUntilStopped();
    bool beepIsDue();
    void write(const std::vector<std::int16_t>& samples);
    // When the first of the last `back` of the stream written so far sounds.
    Clock::time_point soundsAt(std::chrono::microseconds back) const;

    pa_simple* m_stream = nullptr;
    const std::vector<std::int16_t> m_beep;
    mutable std::mutex m_mutex;
    std::deque<Clock::time_point> m_requests;
    std::vector<Clock::time_point> m_onsets;
    std::optional<std::string> m_error;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};
