#pragma once

#include "platform/SettingsStore.h"

#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;

// What goes wrong with the settings file, told to the user. Main thread.

// Tells that the settings file could not be read: which file, the parser's
// words with its line and column, and where the file's bytes were kept. A
// window-modal alert over `window`; it deletes itself when closed.
QMessageBox* openUnreadableSettingsAlert(const SettingsStore::UnreadableFile& file, QWidget* window);

// Shows every change that the store could not save, in one alert over the
// window in front, else over the main window: a failure while it is open
// replaces its text instead of stacking alerts (a slider dragged on a full
// disk fails at every step). A failure raised before the main window is up
// waits for it: an alert of its own would open behind the window that follows.
class SettingsWriteAlert : public QObject {
    Q_OBJECT
public:
    explicit SettingsWriteAlert(SettingsStore& store, QObject* parent = nullptr);

    // The alert while it is open.
    QMessageBox* alert() const;

    // The main window, once shown; a failure that waited for it is shown over
    // it now, and that alert returned.
    QMessageBox* setMainWindow(QWidget* window);

private:
    void show(const QString& message);
    QMessageBox* open(QWidget* window, const QString& message);

    QPointer<QMessageBox> m_alert;
    QPointer<QWidget> m_mainWindow;
    QString m_waiting;
};
