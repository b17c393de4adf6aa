#pragma once

#include <QWidget>

class MediaPlayer;
class QLabel;
class QSlider;
class QToolButton;

// The media player of a meeting: the video (or a picture for audio-only files)
// with inline controls: play/pause, scrubbing, time, volume and full screen.
// Every audio track of the file is heard, mixed. Loading the same file again
// keeps position and state; another file replaces it, paused at its start. A
// file that cannot be played stays silent at 0:00. Main thread.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(const QString& path, QWidget* parent = nullptr);

    void setPath(const QString& path);
    MediaPlayer& player() const { return *m_player; }
    void togglePlay();
    void toggleFullScreen();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshControls();

    MediaPlayer* m_player = nullptr;
    QWidget* m_screen = nullptr;
    QToolButton* m_play = nullptr;
    QSlider* m_scrub = nullptr;
    QLabel* m_time = nullptr;
    QSlider* m_volume = nullptr;
    QToolButton* m_fullScreen = nullptr;
    bool m_scrubbing = false;
};
