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
        {QStringLiteral("paperplane.fill"), {"mail-send", "paperplane-fill"}},
        {QStringLiteral("bubble.left.and.bubble.right"), {"", "bubble-left-and-right"}},
        {QStringLiteral("person.fill"), {"", "person-fill"}},
        {QStringLiteral("sparkle"), {"", "sparkle"}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"dialog-warning", "exclamationmark-triangle-fill"}},
        {QStringLiteral("doc.text"), {"text-x-generic", "doc-text"}},
        {QStringLiteral("chevron.down"), {"go-down", "chevron-down"}},
        {QStringLiteral("chevron.right"), {"go-next", "chevron-right"}},
        {QStringLiteral("square.and.arrow.up"), {"document-export", "square-and-arrow-up"}},
        {QStringLiteral("sparkles"), {"", "sparkles"}},
        {QStringLiteral("arrow.clockwise"), {"view-refresh", "arrow-clockwise"}},
        {QStringLiteral("text.bubble"), {"", "text-bubble"}},
        {QStringLiteral("doc.text.magnifyingglass"), {"", "doc-text-magnifyingglass"}},
        {QStringLiteral("text.alignleft"), {"format-justify-left", "text-alignleft"}},
        {QStringLiteral("star.bubble"), {"", "star-bubble"}},
        {QStringLiteral("checkmark.seal"), {"", "checkmark-seal"}},
        {QStringLiteral("checklist"), {"", "checklist"}},
        {QStringLiteral("list.bullet.indent"), {"format-indent-more", "list-bullet-indent"}},
        {QStringLiteral("questionmark.circle"), {"help-about", "questionmark-circle"}},
        {QStringLiteral("arrow.right.circle"), {"go-next", "arrow-right-circle"}},
        {QStringLiteral("square"), {"", "square"}},
        {QStringLiteral("person"), {"", "person"}},
        {QStringLiteral("xmark.circle.fill"), {"edit-clear", "xmark-circle-fill"}},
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
