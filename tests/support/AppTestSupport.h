#pragma once

#include "library/Recording.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMessageBox;

namespace AppTest {
// A meeting as the library keeps one: started at `startedAt`, ended `seconds` later.
Recording meeting(const QString& title, const QDateTime& startedAt, std::optional<double> seconds = std::nullopt);

// Runs the event loop until `done` holds or `timeoutMs` passes; true when it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Every label text under `widget`, visible or not, in widget order.
QStringList labelTexts(const QWidget* widget);
// The texts of the labels under `widget` that are shown.
QStringList visibleLabelTexts(const QWidget* widget);

// The open message boxes whose parent chain includes `owner`.
QList<QMessageBox*> openMessageBoxes(const QWidget* owner);
// Clicks the box's button with that text.
void clickButton(QMessageBox* box, const QString& text);

// The size of the audio a transcription job writes in the meeting's folder
// (in a folder of the job's own); 0 while there is none.
qint64 jobAudioSize(const QString& meetingFolder);

// What the tests start the real program in: the test's folders, its home too,
// and a session bus without a keyring. The program reads the keys at start,
// and those of the session the test runs in are not the test's.
QProcessEnvironment programEnvironment();
}
