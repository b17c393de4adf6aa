/*
 * Helpers for view tests that build unsaved recordings, create media files in a store's folders,
 * send synthetic key presses, pump the event loop until a condition holds, gather visible widget
 * text and save optional screenshots. Several of them call processEvents first so that pending
 * layout and paint work lands before results are read.
 */
#include "ViewTestSupport.h"

#include "library/RecordingStore.h"
#include "support/MediaInspection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QThread>
#include <QWidget>

namespace ViewTest {
Recording meeting(const QString& title, double seconds)
{
    Recording recording;
    recording.id = QUuid::createUuid();
    recording.title = title;
    recording.startedAt = QDateTime::currentDateTimeUtc().addSecs(-600);
    // Seconds are turned into milliseconds and truncated, so the default 300 ends the meeting five
    // minutes after a start six hundred seconds back.
    recording.endedAt = recording.startedAt.addMSecs(static_cast<qint64>(seconds * 1000));
    return recording;
}

void makeMediaFile(const RecordingStore& store, const Recording& recording, const QStringList& arguments)
{
    // The recording's folder has to exist before the media file can be written into it.
    QDir().mkpath(store.folderPath(recording.id));
    MediaInspection::makeMedia(store.mediaPath(recording), arguments);
}

void pressKey(QWidget* widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The timeout is checked only between polls, so false means more than timeoutMs passed with
    // done still false; each round pumps events for up to 20 ms, then sleeps 5 ms.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QStringList visibleTexts(const QWidget* widget)
{
    // Widgets added to a shown layout appear on the next turn of the event loop.
    QApplication::processEvents();
    QStringList texts;
    // Visibility is judged relative to the top-level window, so an unshown window still counts its
    // labels; label texts come before button texts.
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisibleTo(widget->window()) && !label->text().isEmpty())
            texts.append(label->text());
    for (const QAbstractButton* button : widget->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(widget->window()) && !button->text().isEmpty())
            texts.append(button->text());
    return texts;
}

void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("MIRVEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QApplication::processEvents();
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
}
