/*
 * Opens a file through the FFmpeg helpers, reads its duration and counts its audio and video
 * streams; the file is playable when any counted stream has a decoder in this FFmpeg build.
 */
#include "platform/media/MediaProbe.h"

#include "platform/media/FfmpegSupport.h"
#include "platform/media/MediaError.h"

#include <limits>

MediaInfo probeMedia(const QString& path)
{
    ffmpeg::Input input;
    try {
        input = ffmpeg::openInput(path);
    } catch (const MediaError& error) {
        // Content that is no media format gives a non-playable result with unknown duration; any
        // other error goes on to the caller.
        if (error.kind() == MediaError::Kind::notMedia)
            return MediaInfo{false, std::numeric_limits<double>::quiet_NaN(), 0, 0};
        throw;
    }
    MediaInfo info;
    // The container's duration is in AV_TIME_BASE units, e.g. 90000000 gives 90.0 seconds.
    info.durationSeconds = input->duration == AV_NOPTS_VALUE
                               ? std::numeric_limits<double>::quiet_NaN()
                               : double(input->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters& parameters = *input->streams[i]->codecpar;
        const bool decodable = avcodec_find_decoder(parameters.codec_id) != nullptr;
        if (parameters.codec_type == AVMEDIA_TYPE_AUDIO) {
            ++info.audioTracks;
            info.isPlayable = info.isPlayable || decodable;
        } else if (parameters.codec_type == AVMEDIA_TYPE_VIDEO
                   && !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            ++info.videoTracks;
            info.isPlayable = info.isPlayable || decodable;
        }
    }
    return info;
}
