#include "support/AppTestSupport.h"

#include "platform/RandomUuid.h"
#include "support/TestFolders.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QThread>

#include <stdexcept>

namespace AppTest {
Recording meeting(const QString& title, const QDateTime& startedAt, std::optional<double> seconds)
{
    Recording recording;
    recording.id = randomUuid();
    recording.title = title;
    recording.startedAt = startedAt;
    if (seconds)
        recording.endedAt = startedAt.addMSecs(qint64(*seconds * 1000));
    return recording;
}

qint64 jobAudioSize(const QString& meetingFolder)
{
    const QFileInfoList jobs =
        QDir(meetingFolder).entryInfoList({QStringLiteral(".transcription-*")}, QDir::Dirs | QDir::Hidden);
    return jobs.isEmpty() ? 0 : QFileInfo(jobs.first().filePath() + QStringLiteral("/audio.m4a")).size();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return true;
}

QStringList labelTexts(const QWidget* widget)
{
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

QStringList visibleLabelTexts(const QWidget* widget)
{
    QStringList texts;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->isVisibleTo(widget))
            texts.append(label->text());
    return texts;
}

QList<QMessageBox*> openMessageBoxes(const QWidget* owner)
{
    QList<QMessageBox*> boxes;
    for (QMessageBox* box : owner->findChildren<QMessageBox*>())
        if (box->isVisible())
            boxes.append(box);
    return boxes;
}

void clickButton(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text().remove(u'&') == text) {
            button->click();
            return;
        }
    }
    throw std::runtime_error("no button " + text.toStdString());
}

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), TestSupport::folders().home);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    return environment;
}
}
