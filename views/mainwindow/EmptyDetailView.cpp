/*
 * Builds a centred placeholder column for the detail area: a greyed icon, a heading, a wrapped
 * hint and an import button. The button opens the import dialog as a detached task. Its enabled
 * state tracks the import manager: it is re-evaluated on each statusChanged and once during
 * construction, so it is correct from the start without waiting for a signal.
 */
#include "views/mainwindow/EmptyDetailView.h"

#include "capture/ImportManager.h"
#include "views/capture/ImportPanel.h"
#include "views/common/DetachedTask.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EmptyDetailView::EmptyDetailView(ImportManager& importer, RecordingStore& store, QWidget* parent)
    : QWidget(parent), m_importer(importer), m_store(store)
{
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(12);

    auto* icon = new QLabel(this);
    QIcon picture = symbolIcon(QStringLiteral("record.circle"));
    // QIcon::Disabled renders the symbol in its greyed-out form.
    icon->setPixmap(picture.pixmap(64, 64, QIcon::Disabled));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    //: Detail area when no meeting is selected
    QLabel* heading = plainLabel(tr("No recording selected"), TextStyle::headline, this);
    setTextColor(heading, emphasisColor(this, TextEmphasis::secondary));
    layout->addWidget(heading, 0, Qt::AlignHCenter);

    //: Detail area when no meeting is selected, under the heading
    QLabel* hint = plainLabel(tr("Hit Record in the toolbar to capture a new meeting, or import an existing file."),
                              TextStyle::subheadline, this);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setMinimumWidth(300);
    // Bounding the width between 300 and 360 makes the hint wrap onto several lines instead of
    // stretching across the view.
    hint->setMaximumWidth(360);
    setTextColor(hint, emphasisColor(this, TextEmphasis::tertiary));
    layout->addWidget(hint, 0, Qt::AlignHCenter);

    layout->addSpacing(4);
    //: Button in the empty detail area
    m_import = new QPushButton(symbolIcon(QStringLiteral("square.and.arrow.down")), tr("Import audio or video…"), this);
    connect(m_import, &QPushButton::clicked, this,
            [this] { startDetached(presentImporter(m_importer, m_store, window())); });
    layout->addWidget(m_import, 0, Qt::AlignHCenter);

    // Disabled while the importer reports busy, so this button cannot open a second import over a
    // running one.
    const auto refresh = [this] { m_import->setEnabled(!m_importer.status().isBusy()); };
    connect(&m_importer, &ImportManager::statusChanged, this, refresh);
    refresh();
}
