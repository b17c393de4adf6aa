/*
 * Resolves symbol names through one static table to an icon-theme name and a bundled SVG under the
 * :/symbols/ resource prefix. symbolIcon prefers the theme and falls back to the bundled drawing,
 * while bundledSymbolIcon and tintedSymbol use only the drawing. symbolLabel wraps symbolIcon's
 * pixmap in a new label. Both icon functions return a null QIcon for a name that is not in the
 * table.
 */
#include "views/common/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPainter>

namespace {
// One table entry: the theme name to try first and the stem of the bundled SVG, without directory
// or extension.
struct SymbolEntry {
    // Several entries leave this empty.
    const char* themeName;
    // Joined with the prefix and the .svg extension by bundledPath.
    const char* bundledFile;
};

const QHash<QString, SymbolEntry>& symbolTable()
{
    // A function-local static builds the table once, on first use; C++ makes that initialisation
    // thread-safe, and the table lives until the program exits. Keys must be unique, but values
    // may repeat: several symbols share a theme name, such as dialog-warning or go-next, while
    // each keeps its own bundled file.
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
        {QStringLiteral("sparkle"), {"", "sparkle"}},
        {QStringLiteral("doc.text"), {"text-x-generic", "doc-text"}},
        {QStringLiteral("sparkles"), {"", "sparkles"}},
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
        {QStringLiteral("exclamationmark.bubble.fill"), {"dialog-warning", "exclamationmark-bubble-fill"}},
        {QStringLiteral("pencil.line"), {"document-edit", "pencil-line"}},
        {QStringLiteral("macwindow"), {"preferences-system-windows", "macwindow"}},
        {QStringLiteral("display"), {"video-display", "display"}},
        {QStringLiteral("folder"), {"folder", "folder"}},
        {QStringLiteral("play.rectangle"), {"video-x-generic", "play-rectangle"}},
        {QStringLiteral("chevron.down"), {"go-down", "chevron-down"}},
        {QStringLiteral("chevron.right"), {"go-next", "chevron-right"}},
        {QStringLiteral("pencil"), {"document-edit", "pencil"}},
        {QStringLiteral("person.2.fill"), {"system-users", "person-2-fill"}},
        {QStringLiteral("text.bubble"), {"dialog-messages", "text-bubble"}},
        {QStringLiteral("arrow.clockwise"), {"view-refresh", "arrow-clockwise"}},
        {QStringLiteral("square.and.arrow.up"), {"document-export", "square-and-arrow-up"}},
        {QStringLiteral("cloud"), {"weather-overcast", "cloud"}},
        {QStringLiteral("person.wave.2"), {"user-available", "person-wave-2"}},
        {QStringLiteral("globe"), {"globe", "globe"}},
        {QStringLiteral("plus.circle.fill"), {"list-add", "plus-circle-fill"}},
        {QStringLiteral("xmark.circle.fill"), {"edit-clear", "xmark-circle-fill"}},
        {QStringLiteral("person.fill"), {"user-identity", "person-fill"}},
        {QStringLiteral("arrow.up.circle"), {"go-up", "arrow-up-circle"}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"dialog-warning", "exclamationmark-triangle-fill"}},
        {QStringLiteral("play.fill"), {"media-playback-start", "play-fill"}},
        {QStringLiteral("pause.fill"), {"media-playback-pause", "pause-fill"}},
        {QStringLiteral("speaker.wave.2.fill"), {"audio-volume-high", "speaker-wave-2-fill"}},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), {"view-fullscreen", "arrow-up-left-and-arrow-down-right"}},
        {QStringLiteral("checkmark"), {"object-select", "checkmark"}},
        {QStringLiteral("laptopcomputer"), {"computer-laptop", "laptopcomputer"}},
        {QStringLiteral("app.fill"), {"application-x-executable", "app-fill"}},
    };
    return table;
}

QString bundledPath(const SymbolEntry& entry)
{
    // For the entry {"media-record", "record-circle"}, this gives ":/symbols/record-circle.svg", a
    // Qt resource path.
    return QStringLiteral(":/symbols/%1.svg").arg(QLatin1StringView(entry.bundledFile));
}
}

QIcon bundledSymbolIcon(const QString& symbol)
{
    // An unknown symbol stops here with an empty icon, so no path is ever built for a name missing
    // from the table.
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
    // QIcon::fromTheme returns the fallback when the current theme lacks the name, so the bundled
    // drawing covers systems with no icon theme.
    return QIcon::fromTheme(QLatin1StringView(found->themeName), QIcon(bundledPath(*found)));
}

QPixmap tintedSymbol(const QString& symbol, int size, const QColor& color)
{
    // The theme is skipped, so the shape being tinted is always the bundled one.
    QPixmap pixmap = bundledSymbolIcon(symbol).pixmap(size, size);
    QPainter painter(&pixmap);
    // SourceIn keeps each pixel's alpha and takes its colour from the source, so filling the whole
    // rectangle turns the drawing into a solid silhouette of `color`, with transparent areas left
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QLabel* symbolLabel(const QString& symbol, int size, QWidget* parent)
{
    // When `parent` is given, the parent owns the label.
    auto* label = new QLabel(parent);
    // This follows the icon theme, unlike ErrorBanner's sign, which uses bundledSymbolIcon.
    label->setPixmap(symbolIcon(symbol).pixmap(size, size));
    return label;
}
