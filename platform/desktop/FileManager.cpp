/*
 * Shows a file selected in the desktop file manager by calling ShowItems on the session bus
 * without waiting for the reply. When there is no bus, or the call fails or times out, it opens
 * the fallback folder with the default handler instead. If that also fails, it calls the caller's
 * callback. The fallback lambda carries copies of its inputs, so it can still run after this
 * function has returned.
 */
#include "platform/desktop/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

bool openFolder(const QString& folderPath)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folderPath));
}

void showFileInFileManager(const QString& filePath, const QString& fallbackFolder, std::function<void()> onUnavailable)
{
    // Captures by value because the reply handler below keeps a copy and runs after the arguments
    // are gone.
    const auto openFallback = [fallbackFolder, onUnavailable = std::move(onUnavailable)] {
        if (!openFolder(fallbackFolder) && onUnavailable)
            onUnavailable();
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the id is left empty.
    call << QStringList{QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded)} << QString();
    // The call times out after 5000 ms, and a timeout counts as an error, so the fallback still
    // runs. The watcher deletes itself with deleteLater once it has finished.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [openFallback](QDBusPendingCallWatcher* done) {
        if (done->isError())
            openFallback();
        done->deleteLater();
    });
}
