#pragma once

#include <QString>

// What a media file holds, as FFmpeg reads it.
struct MediaInfo {
    // At least one audio or video track that FFmpeg can decode.
    bool isPlayable = false;
    // Seconds; NaN when the container does not tell.
    double durationSeconds = 0;
    int audioTracks = 0;
    int videoTracks = 0;
};

// Reads the container's header and stream information. A file whose content is
// no media format (an empty file or a text file included) gives a MediaInfo
// that is not playable; a file that cannot be read throws MediaError.
MediaInfo probeMedia(const QString& path);
