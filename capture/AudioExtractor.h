#pragma once

#include "platform/UserFacingError.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <stop_token>

// Turns the sound of a meeting's media file into the small speech-ready file
// the transcription reads: every audio track mixed to one channel at 16 kHz,
// AAC at 24 kbit/s, in an M4A file.
namespace AudioExtractor {

class ExtractError : public UserFacingError {
public:
    enum class Kind { writerSetupFailed, readerSetupFailed, exportFailed, noAudioTrack, stopped };

    static ExtractError writerSetupFailed(const QString& detail)
    {
        return {Kind::writerSetupFailed, QStringLiteral("Audio writer setup failed: ") + detail};
    }
    static ExtractError readerSetupFailed(const QString& detail)
    {
        return {Kind::readerSetupFailed, QStringLiteral("Audio reader setup failed: ") + detail};
    }
    static ExtractError exportFailed(const QString& detail)
    {
        return {Kind::exportFailed, QStringLiteral("Audio export failed: ") + detail};
    }
    static ExtractError noAudioTrack()
    {
        return {Kind::noAudioTrack, QStringLiteral("The recording has no audio track.")};
    }
    static ExtractError stopped() { return {Kind::stopped, QStringLiteral("The audio extraction was stopped.")}; }

    Kind kind() const noexcept { return m_kind; }

private:
    ExtractError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

inline constexpr int bitsPerSecond = 24000;
// The fewest bits a second of sound extracts to, file index included: digital
// silence, whose frames the encoder leaves nearly empty (about 1,010 bit/s).
// Any audible sound comes out near the nominal rate or above it: a tone or
// faint noise at about 24.6 kbit/s, ordinary speech at 24 to 26, dense speech
// up to 36.
inline constexpr int lowestBitsPerSecond = 1000;

// The smallest file the extraction of `seconds` of sound can come out at.
constexpr qint64 smallestBytes(double seconds)
{
    return seconds > 0 ? qint64(seconds * (lowestBitsPerSecond / 8)) : 0;
}

// Seconds of the source's sound extracted so far, from the worker thread.
using Progress = std::function<void(double seconds)>;

// Replaces `destination` with the extraction of `source`, on the worker thread
// "com.mirvel.audio-extract". Throws ExtractError, or MediaError unchanged when
// the source cannot be opened. A failure after the destination was begun
// leaves no file there. Stopping `stop` ends the work at its next piece with
// `stopped`; the request_stop() call returns once the partial file is gone, so
// a program that is quitting leaves nothing behind. `progress`, when given, is
// told the time of the sound decoded so far a few times a second.
QCoro::Task<> extract(QString source, QString destination, std::stop_token stop = {}, Progress progress = {});

}
