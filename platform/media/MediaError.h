#pragma once

#include "platform/UserFacingError.h"

// A failure of the media layers; the text is FFmpeg's, X11's or PulseAudio's own
// description, or a short sentence of ours where they give none.
class MediaError : public UserFacingError {
public:
    enum class Kind {
        // The X display could not be reached or refused the connection.
        screenAccess,
        // The content is in no format FFmpeg reads.
        notMedia,
        other,
        // No sound server (PipeWire or PulseAudio) answers.
        soundServerUnreachable,
    };

    explicit MediaError(QString message, Kind kind = Kind::other)
        : UserFacingError(std::move(message)), m_kind(kind) {}

    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};
