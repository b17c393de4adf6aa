#include "views/common/SettingsAlerts.h"

#include "views/common/TextStyle.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace {
QMessageBox* openWarning(QWidget* window, const QString& title, const QString& text)
{
    auto* alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    setPlainInformativeText(alert, text);
    alert->addButton(QMessageBox::Ok);
    alert->open();
    return alert;
}

QString unreadableText(const SettingsStore::UnreadableFile& file)
{
    const QString problem =
        file.line && file.column
            //: Why the settings file could not be read, with where the parser stopped; %1 is the parser's words
            ? QApplication::translate("SettingsAlerts", "%1 (line %2, column %3)").arg(file.reason).arg(*file.line).arg(*file.column)
            : file.reason;
    //: First paragraph of the alert about an unreadable settings file; %1 is its path, %2 why it could not be read
    const QString what = QApplication::translate("SettingsAlerts", "The settings file %1 could not be read: %2.").arg(file.path, problem);
    const QString kept =
        file.keptAs.isEmpty()
            //: Second paragraph when the unreadable settings file could not be moved aside
            ? QApplication::translate("SettingsAlerts",
                                      "Mirvel started with the default settings and left the file as it is. Changes "
                                      "to settings are not saved until the file is fixed or removed and Mirvel is "
                                      "restarted.")
            //: Second paragraph of the alert about an unreadable settings file; %1 is where its bytes are now, %2 its old path
            : QApplication::translate("SettingsAlerts",
                                      "Mirvel started with the default settings and kept the file as %1. To get your "
                                      "settings back, fix that file and move it back to %2 while Mirvel is closed.")
                  .arg(file.keptAs, file.path);
    return what + QStringLiteral("\n\n") + kept;
}
}

QMessageBox* openUnreadableSettingsAlert(const SettingsStore::UnreadableFile& file, QWidget* window)
{
    //: Title of the alert shown at start when the settings file could not be read
    return openWarning(window, QApplication::translate("SettingsAlerts", "Mirvel couldn't read its settings"),
                       unreadableText(file));
}

SettingsWriteAlert::SettingsWriteAlert(SettingsStore& store, QObject* parent) : QObject(parent)
{
    // A setting written on another thread is shown from this one.
    connect(&store, &SettingsStore::writeFailed, this, &SettingsWriteAlert::show);
}

QMessageBox* SettingsWriteAlert::alert() const { return m_alert.data(); }

QMessageBox* SettingsWriteAlert::setMainWindow(QWidget* window)
{
    m_mainWindow = window;
    if (m_waiting.isEmpty() || !window)
        return nullptr;
    return open(window, std::exchange(m_waiting, QString()));
}

void SettingsWriteAlert::show(const QString& message)
{
    if (QMessageBox* open = m_alert.data()) {
        setPlainInformativeText(open, message);
        return;
    }
    QWidget* front = QApplication::activeModalWidget();
    if (!front)
        front = QApplication::activeWindow();
    if (!front)
        front = m_mainWindow.data();
    if (!front) {
        m_waiting = message;
        return;
    }
    open(front, message);
}

QMessageBox* SettingsWriteAlert::open(QWidget* window, const QString& message)
{
    //: Title of the alert shown when a changed setting could not be saved; the setting shows its saved value again
    m_alert = openWarning(window, QApplication::translate("SettingsAlerts", "Couldn't save the setting"), message);
    return m_alert.data();
}
