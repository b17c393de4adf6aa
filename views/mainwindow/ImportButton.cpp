/*
 * A toolbar button that opens the import dialog as a detached task and mirrors the import
 * manager's busy state. refresh swaps text and icon and disables the button while busy. It runs on
 * every statusChanged and once in the constructor, so the first face already matches.
 */
#include "views/mainwindow/ImportButton.h"

#include "capture/ImportManager.h"
#include "views/capture/ImportPanel.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"

ImportButton::ImportButton(ImportManager& importer, RecordingStore& store, QWidget* parent)
    : QToolButton(parent), m_importer(importer), m_store(store)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(18, 18));
    //: Tooltip of the toolbar's Import button
    setToolTip(tr("Import an existing audio or video file as a meeting (Ctrl+I)"));
    connect(this, &QToolButton::clicked, this,
            [this] { startDetached(presentImporter(m_importer, m_store, window())); });
    connect(&m_importer, &ImportManager::statusChanged, this, &ImportButton::refresh);
    refresh();
}

void ImportButton::refresh()
{
    const bool busy = m_importer.status().isBusy();
    //: The toolbar's Import button while an import runs
    setText(busy ? tr("Importing…") : tr("Import"));
    setIcon(symbolIcon(busy ? QStringLiteral("arrow.down.circle") : QStringLiteral("square.and.arrow.down")));
    // Disabled while busy, so no second import starts from here.
    setEnabled(!busy);
}
