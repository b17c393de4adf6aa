#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

struct mpv_handle;
struct mpv_render_context;

// Plays one media file with libmpv: every audio track mixed into one output
// (a recording keeps the system audio and the microphone as separate tracks)
// and the first video track, drawn in software into frames the view paints.
// Main thread only: libmpv's own threads wake it through queued calls. A file
// that cannot be opened leaves the player without frames and with duration 0;
// nothing is thrown.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    // Loads the file paused at its start; an empty path unloads.
    void load(const QString& path);
    const QString& path() const { return m_path; }

    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    void seek(double seconds);
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    // 0 to 100.
    void setVolume(int volume);
    int volume() const { return m_volume; }
    bool hasVideo() const { return m_hasVideo; }

    // The current video frame drawn at `size` (device pixels); null without video.
    QImage renderFrame(QSize size);

signals:
    void positionChanged();
    void durationChanged();
    void pausedChanged();
    // A new video frame is ready to be drawn.
    void frameReady();

private:
    void drainEvents();
    void command(std::initializer_list<const char*> arguments);

    struct HandleDeleter {
        void operator()(mpv_handle* handle) const;
    };
    std::unique_ptr<mpv_handle, HandleDeleter> m_mpv;
    mpv_render_context* m_render = nullptr;
    QString m_path;
    bool m_paused = true;
    bool m_hasVideo = false;
    double m_position = 0;
    double m_duration = 0;
    int m_volume = 100;
};
