#pragma once

#include "library/Recording.h"

#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>

class QWidget;
class RecordingStore;

namespace ViewTest {
// A finished meeting of `seconds`, started ten minutes ago; not saved.
Recording meeting(const QString& title, double seconds = 300);
// Makes the meeting's media file in the store's library with ffmpeg from lavfi
// inputs (`arguments` come before the output path).
void makeMediaFile(const RecordingStore& store, const Recording& recording, const QStringList& arguments);
// Presses and releases the key on the widget.
void pressKey(QWidget* widget, Qt::Key key);
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Every shown label text under `widget`.
QStringList visibleTexts(const QWidget* widget);
// Saves a picture of the widget as <name>.png under $MIRVEL_SCREENSHOT_DIR, when set.
void screenshot(QWidget& widget, const QString& name);
}
