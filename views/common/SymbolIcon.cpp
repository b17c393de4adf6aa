#include "views/common/SymbolIcon.h"

#include <QFile>
#include <QHash>

namespace {
struct SymbolEntry {
    const char* themeName;
    const char* bundledFile;
};

const QHash<QString, SymbolEntry>& symbolTable()
{
    static const QHash<QString, SymbolEntry> table{
        {QStringLiteral("record.circle"), {"media-record", "record-circle"}},
        {QStringLiteral("stop.circle.fill"), {"media-playback-stop", "stop-circle-fill"}},
        {QStringLiteral("square.and.arrow.down"), {"document-import", "square-and-arrow-down"}},
        {QStringLiteral("arrow.down.circle"), {"emblem-downloads", "arrow-down-circle"}},
        {QStringLiteral("lock.fill"), {"changes-prevent", "lock-fill"}},
        {QStringLiteral("person.2"), {"system-users", "person-2"}},
        {QStringLiteral("antenna.radiowaves.left.and.right"), {"network-wireless", "antenna"}},
        {QStringLiteral("video.fill"), {"camera-video", "video-fill"}},
        {QStringLiteral("mic.fill"), {"audio-input-microphone", "mic-fill"}},
        {QStringLiteral("xmark"), {"window-close", "xmark"}},
        {QStringLiteral("calendar"), {"x-office-calendar", "calendar"}},
        {QStringLiteral("clock"), {"appointment-soon", "clock"}},
        {QStringLiteral("ellipsis.circle"), {"view-more", "ellipsis-circle"}},
        {QStringLiteral("trash"), {"edit-delete", "trash"}},
        {QStringLiteral("exclamationmark.circle"), {"dialog-warning", "exclamationmark-circle"}},
        {QStringLiteral("checkmark.circle.fill"), {"emblem-ok", "checkmark-circle-fill"}},
        {QStringLiteral("chevron.left"), {"go-previous", "chevron-left"}},
        {QStringLiteral("key.fill"), {"dialog-password", "key-fill"}},
        {QStringLiteral("waveform"), {"audio-x-generic", "waveform"}},
        {QStringLiteral("note.text"), {"accessories-text-editor", "note-text"}},
        {QStringLiteral("internaldrive"), {"drive-harddisk", "internaldrive"}},
        {QStringLiteral("exclamationmark.bubble.fill"), {"dialog-warning", "exclamationmark-bubble-fill"}},
        {QStringLiteral("pencil.line"), {"document-edit", "pencil-line"}},
        {QStringLiteral("macwindow"), {"preferences-system-windows", "macwindow"}},
        {QStringLiteral("display"), {"video-display", "display"}},
    };
    return table;
}

QString bundledPath(const SymbolEntry& entry)
{
    return QStringLiteral(":/symbols/%1.svg").arg(QLatin1StringView(entry.bundledFile));
}
}

QIcon bundledSymbolIcon(const QString& symbol)
{
    const auto found = symbolTable().constFind(symbol);
    if (found == symbolTable().constEnd())
        return {};
    return QIcon(bundledPath(*found));
}

QIcon symbolIcon(const QString& symbol)
{
    const auto found = symbolTable().constFind(symbol);
    if (found == symbolTable().constEnd())
        return {};
    return QIcon::fromTheme(QLatin1StringView(found->themeName), QIcon(bundledPath(*found)));
}
