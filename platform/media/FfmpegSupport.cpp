/*
 * Holds the shared FFmpeg setup: one-time library initialization, text for error codes, and
 * opening an input with its failure classified for the user.
 */
#include "platform/media/FfmpegSupport.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <mutex>

QString ffmpeg::errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void ffmpeg::initialize()
{
    static std::once_flag once;
    // call_once makes concurrent first calls from several threads run the setup exactly once.
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        avdevice_register_all();
    });
}

ffmpeg::Input ffmpeg::openInput(const QString& url, const char* formatName, AVDictionary** options)
{
    initialize();
    const AVInputFormat* format = nullptr;
    if (formatName) {
        format = av_find_input_format(formatName);
        if (!format)
            throw MediaError(QStringLiteral("FFmpeg has no %1 input").arg(QLatin1StringView(formatName)));
    }
    AVFormatContext* context = nullptr;
    // On failure avformat_open_input frees the context, so no Input wraps it until it succeeds.
    const int opened = avformat_open_input(&context, url.toUtf8().constData(), format, options);
    if (opened < 0) {
        // Only a failure of the file system says nothing about the content.
        const bool fileSystemError = opened == AVERROR(EACCES) || opened == AVERROR(ENOENT) || opened == AVERROR(EIO)
                                     || opened == AVERROR(EPERM) || opened == AVERROR(EISDIR);
        throw MediaError(errorText(opened), fileSystemError ? MediaError::Kind::other : MediaError::Kind::notMedia);
    }
    Input input(context);
    // From here a throw destroys `input`, which closes the context.
    const int found = avformat_find_stream_info(context, nullptr);
    if (found < 0)
        throw MediaError(errorText(found));
    return input;
}
