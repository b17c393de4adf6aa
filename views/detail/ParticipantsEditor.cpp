#include "views/detail/ParticipantsEditor.h"

#include "library/RecordingStore.h"
#include "views/common/RoundedBox.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int maximumListHeight = 200;
constexpr int minimumSheetHeight = 320;
}

std::optional<QStringList> ParticipantsEditor::withAdded(const QStringList& participants, const QString& draft)
{
    const QString name = draft.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    QStringList list = participants;
    if (!list.contains(name, Qt::CaseSensitive))
        list.append(name);
    return list;
}

ParticipantsEditor::ParticipantsEditor(const Recording& recording, RecordingStore& store, QWidget* parent)
    : QDialog(parent), m_recordingId(recording.id), m_store(store), m_participants(recording.participants.value_or(QStringList()))
{
    setWindowModality(Qt::WindowModal);
    //: Window title of the participants sheet
    setWindowTitle(tr("Participants"));
    setMinimumSize(380, minimumSheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    //: Title of the participants sheet
    QLabel* title = plainLabel(tr("Participants"), TextStyle::title3, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    //: Explanation in the participants sheet
    QLabel* explanation = plainLabel(tr("Names of the people in this meeting. Used to help notes and chat attribute "
                                        "statements correctly."),
                                     TextStyle::caption, this);
    explanation->setWordWrap(true);
    setTextColor(explanation, emphasisColor(this, TextEmphasis::secondary));
    column->addWidget(explanation);

    auto* addRow = new QHBoxLayout;
    m_name = new QLineEdit(this);
    //: Placeholder of the participant name field
    m_name->setPlaceholderText(tr("Add a name and press +"));
    addRow->addWidget(m_name, 1);
    m_add = new QPushButton(symbolIcon(QStringLiteral("plus.circle.fill")), QString(), this);
    //: Accessible name of the button that adds a participant
    m_add->setAccessibleName(tr("Add"));
    m_add->setAutoDefault(false);
    addRow->addWidget(m_add);
    column->addLayout(addRow);
    connect(m_name, &QLineEdit::textChanged, this, [this] { m_add->setEnabled(!m_name->text().trimmed().isEmpty()); });
    // Return in a field holding a name adds it there and never reaches Save.
    m_name->installEventFilter(this);
    connect(m_add, &QPushButton::clicked, this, &ParticipantsEditor::addFromField);
    m_add->setEnabled(false);

    m_scroller = new QScrollArea(this);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setWidgetResizable(true);
    column->addWidget(m_scroller);
    column->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    //: Button that closes the participants sheet without saving
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    //: Button that stores the participants
    auto* saveButton = new QPushButton(tr("Save"), this);
    saveButton->setDefault(true);
    connect(saveButton, &QPushButton::clicked, this, &ParticipantsEditor::save);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);
    rebuildList();
}

bool ParticipantsEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_name && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_name->text().trimmed().isEmpty()) {
            addFromField();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ParticipantsEditor::addFromField()
{
    const std::optional<QStringList> list = withAdded(m_participants, m_name->text());
    if (!list)
        return;
    m_participants = *list;
    m_name->clear();
    rebuildList();
    // The name just added is the last row: bring it into view once laid out.
    QTimer::singleShot(0, m_scroller, [scroller = m_scroller] {
        scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    });
}

void ParticipantsEditor::removeAt(int index)
{
    if (index < 0 || index >= m_participants.size())
        return;
    m_participants.removeAt(index);
    rebuildList();
}

void ParticipantsEditor::save()
{
    if (std::optional<Recording> recording = m_store.recording(m_recordingId)) {
        recording->participants = m_participants.isEmpty() ? std::nullopt : std::optional<QStringList>(m_participants);
        m_store.save(*recording);
    }
    accept();
}

void ParticipantsEditor::rebuildList()
{
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    if (m_participants.isEmpty()) {
        //: Participants sheet with an empty list
        QLabel* none = plainLabel(tr("No participants added yet."), TextStyle::caption, content);
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(0, 12, 0, 12);
        setTextColor(none, emphasisColor(this, TextEmphasis::tertiary));
        rows->addWidget(none);
    }
    for (int index = 0; index < m_participants.size(); ++index) {
        auto* row = new RoundedBox(content, 6, false);
        row->setFill(palette().color(QPalette::Button));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 4, 8, 4);
        QLabel* person = symbolLabel(QStringLiteral("person.fill"), 14, row);
        layout->addWidget(person);
        layout->addWidget(plainLabel(m_participants[index], TextStyle::body, row), 1);
        auto* remove = new QToolButton(row);
        remove->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill")));
        remove->setAutoRaise(true);
        //: Accessible name of the button that removes a participant; %1 is the name
        remove->setAccessibleName(tr("Remove %1").arg(m_participants[index]));
        // Queued: the rebuild deletes the row whose button is being clicked.
        connect(remove, &QToolButton::clicked, this, [this, index] { removeAt(index); }, Qt::QueuedConnection);
        layout->addWidget(remove);
        rows->addWidget(row);
    }
    rows->addStretch();
    m_scroller->setWidget(content);
    // The list is as tall as its rows, so none hides below the fold, up to 200
    // points; beyond that it scrolls.
    m_scroller->setFixedHeight(std::min(content->sizeHint().height(), maximumListHeight));
    // The sheet's own minimum keeps the layout from growing it: it grows here.
    layout()->activate();
    setMinimumHeight(std::max(minimumSheetHeight, layout()->minimumSize().height()));
}
