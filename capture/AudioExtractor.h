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

// The size of the extraction of `seconds` of sound at the nominal bit rate;
// silence comes out smaller, speech about this size.
constexpr qint64 expectedBytes(double seconds)
{
    return seconds > 0 ? qint64(seconds * (bitsPerSecond / 8)) : 0;
}

// Replaces `destination` with the extraction of `source`, on the worker thread
// "com.mirvel.audio-extract". Throws ExtractError, or MediaError unchanged when
// the source cannot be opened. A failure after the destination was begun
// leaves no file there.
QCoro::Task<> extract(QString source, QString destination);

}
