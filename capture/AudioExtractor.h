#pragma once

#include "platform/UserFacingError.h"

#include <QCoroTask>
#include <QString>

// Turns the sound of a meeting's media file into the small speech-ready file
// the transcription reads: every audio track mixed to one channel at 16 kHz,
// AAC at 24 kbit/s, in an M4A file.
namespace AudioExtractor {

class ExtractError : public UserFacingError {
public:
    enum class Kind { writerSetupFailed, readerSetupFailed, exportFailed, noAudioTrack };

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

    Kind kind() const noexcept { return m_kind; }

private:
    ExtractError(Kind kind, QString message) : UserFacingError(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

inline constexpr int bitsPerSecond = 24000;
// What the encoder really writes for speech at that nominal rate: AAC at 16 kHz
// overshoots on speech, which comes out at 29 to 32 kbit/s (steady noise and
// silence near the nominal rate).
inline constexpr int speechBitsPerSecond = 32000;

// The size the extraction of `seconds` of spoken sound comes out at.
constexpr qint64 expectedBytes(double seconds)
{
    return seconds > 0 ? qint64(seconds * (speechBitsPerSecond / 8)) : 0;
}

// Replaces `destination` with the extraction of `source`, on the worker thread
// "com.mirvel.audio-extract". Throws ExtractError, or MediaError unchanged when
// the source cannot be opened. A failure after the destination was begun
// leaves no file there.
QCoro::Task<> extract(QString source, QString destination);

}
