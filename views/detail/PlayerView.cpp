/*
 * A painted screen above a control bar, both driving one MediaPlayer that the view creates as its
 * own child. The screen repaints on each frameReady and asks the player for a frame at its size in
 * device pixels. The buttons and sliders send play, seek and volume to the player. Its position,
 * duration and paused signals all come back through refreshControls, which redraws the icon, the
 * slider and the time label. The position slider counts tenths of a second, so seconds are
 * multiplied by 10 going in and divided by 10 coming out. While the user drags, m_scrubbing keeps
 * position updates from moving the handle.
 */
#include "views/detail/PlayerView.h"

#include "platform/media/MediaPlayer.h"
#include "views/common/FormatDuration.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Paints the player's current frame, fitted and centred on black; an audio-only
// file shows a waveform.
class VideoScreen : public QWidget {
public:
    VideoScreen(MediaPlayer& player, QWidget* parent) : QWidget(parent), m_player(player)
    {
        // paintEvent fills every pixel with black before drawing, so Qt need not clear the
        // background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // The player's owner sets how tall it must be at least.
        setMinimumHeight(120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // qOverload picks the no-argument update(), because QWidget::update is overloaded.
        connect(&m_player, &MediaPlayer::frameReady, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!m_player.hasVideo()) {
            painter.setOpacity(0.5);
            // Side of the waveform picture: a third of the smaller dimension, capped at 64; e.g. a
            // 300x120 screen gives min(64, 40) = 40.
            const int side = std::min(64, std::min(width(), height()) / 3);
            bundledSymbolIcon(QStringLiteral("waveform"))
                .paint(&painter, QRect(width() / 2 - side / 2, height() / 2 - side / 2, side, side));
            return;
        }
        // The frame is asked for in device pixels, so on a 2x display a 400x225 widget requests
        // 800x450. Setting the ratio on the copy makes drawImage place it at the logical size.
        const qreal ratio = devicePixelRatioF();
        const QImage frame = m_player.renderFrame((QSizeF(size()) * ratio).toSize());
        // With no frame to show, only the black fill stays.
        if (frame.isNull())
            return;
        QImage shown = frame;
        shown.setDevicePixelRatio(ratio);
        painter.drawImage(QPoint(0, 0), shown);
    }

private:
    MediaPlayer& m_player;
};

QToolButton* controlButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}
}

PlayerView::PlayerView(const QString& path, QWidget* parent) : QWidget(parent)
{
    m_player = new MediaPlayer(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_screen = new VideoScreen(*m_player, this);
    column->addWidget(m_screen, 1);

    auto* bar = new QWidget(this);
    auto* controls = new QHBoxLayout(bar);
    controls->setContentsMargins(6, 4, 6, 4);
    controls->setSpacing(6);
    //: Player control
    m_play = controlButton(QStringLiteral("play.fill"), tr("Play"), bar);
    connect(m_play, &QToolButton::clicked, this, &PlayerView::togglePlay);
    controls->addWidget(m_play);
    m_scrub = new QSlider(Qt::Horizontal, bar);
    // Empty range until refreshControls learns the duration.
    m_scrub->setRange(0, 0);
    //: Accessible name of the player's position slider
    m_scrub->setAccessibleName(tr("Position"));
    // While the handle is held, refreshControls leaves its value alone, so position updates do not
    // pull it away from the pointer.
    connect(m_scrub, &QSlider::sliderPressed, this, [this] { m_scrubbing = true; });
    connect(m_scrub, &QSlider::sliderReleased, this, [this] {
        m_scrubbing = false;
        // A single seek on release, from tenths to seconds; e.g. 1234 becomes 123.4 s.
        m_player->seek(m_scrub->value() / 10.0);
    });
    // Clicks on the groove and keyboard steps seek, but drag moves wait for the release.
    // actionTriggered fires before the slider takes on its new value, so the seek is queued to
    // read value() only after the value has changed.
    connect(m_scrub, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(this, [this] { m_player->seek(m_scrub->value() / 10.0); }, Qt::QueuedConnection);
    });
    controls->addWidget(m_scrub, 1);
    m_time = plainLabel(QString(), TextStyle::caption, bar);
    controls->addWidget(m_time);
    //: Player control
    controls->addWidget(controlButton(QStringLiteral("speaker.wave.2.fill"), tr("Volume"), bar));
    m_volume = new QSlider(Qt::Horizontal, bar);
    m_volume->setRange(0, 100);
    m_volume->setValue(100);
    m_volume->setFixedWidth(80);
    //: Accessible name of the player's volume slider
    m_volume->setAccessibleName(tr("Volume"));
    // The 0–100 value goes to setVolume unchanged; it starts at 100.
    connect(m_volume, &QSlider::valueChanged, m_player, &MediaPlayer::setVolume);
    controls->addWidget(m_volume);
    //: Player control
    m_fullScreen = controlButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), tr("Full Screen"), bar);
    connect(m_fullScreen, &QToolButton::clicked, this, &PlayerView::toggleFullScreen);
    controls->addWidget(m_fullScreen);
    column->addWidget(bar);

    connect(m_player, &MediaPlayer::positionChanged, this, &PlayerView::refreshControls);
    connect(m_player, &MediaPlayer::durationChanged, this, &PlayerView::refreshControls);
    connect(m_player, &MediaPlayer::pausedChanged, this, &PlayerView::refreshControls);
    // Loads the first file and fills the controls through the same path used later.
    setPath(path);
}

void PlayerView::setPath(const QString& path)
{
    // Returning early keeps the running position and paused state of the loaded file.
    if (path == m_player->path())
        return;
    m_player->load(path);
    m_screen->update();
    refreshControls();
}

void PlayerView::togglePlay()
{
    // At the end, play starts over.
    if (m_player->isPaused() && m_player->duration() > 0 && m_player->position() >= m_player->duration() - 0.05)
        m_player->seek(0);
    m_player->setPaused(!m_player->isPaused());
}

void PlayerView::toggleFullScreen()
{
    // Full screen makes this embedded widget its own top-level window. Changing the Window flag
    // hides the widget, so show() is needed to bring it back inside its parent's layout.
    if (isFullScreen()) {
        setWindowFlag(Qt::Window, false);
        showNormal();
        show();
        return;
    }
    setWindowFlag(Qt::Window, true);
    showFullScreen();
}

void PlayerView::keyPressEvent(QKeyEvent* event)
{
    // Escape only leaves full screen; in any other case it goes to the base class.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        toggleFullScreen();
        return;
    }
    if (event->key() == Qt::Key_Space) {
        togglePlay();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlayerView::refreshControls()
{
    const bool paused = m_player->isPaused();
    m_play->setIcon(symbolIcon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    //: Player control
    m_play->setToolTip(paused ? tr("Play") : tr("Pause"));
    // A non-finite duration or position, as before a file is loaded, counts as 0. This keeps the
    // int casts below defined and makes the label read zero.
    const double duration = std::isfinite(m_player->duration()) ? m_player->duration() : 0;
    const double position = std::isfinite(m_player->position()) ? m_player->position() : 0;
    // setMaximum and setValue do not emit actionTriggered, so refreshing the slider never triggers
    // a seek of its own.
    m_scrub->setMaximum(static_cast<int>(duration * 10));
    if (!m_scrubbing)
        m_scrub->setValue(static_cast<int>(position * 10));
    m_time->setText(QStringLiteral("%1 / %2").arg(formatDuration(position), formatDuration(duration)));
}
