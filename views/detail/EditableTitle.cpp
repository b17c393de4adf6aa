/*
 * Shows a recording's title as a label on page 0 of the stack and as a line edit on page 1, and
 * switches between them through beginEditing, commit and cancel. An event filter on both children
 * drives the switches: a mouse release on the label starts editing, Escape in the field cancels,
 * and focus loss commits. m_recording holds the last recording given; its title fills the field
 * and is what a commit compares against.
 */
#include "views/detail/EditableTitle.h"

#include "library/RecordingStore.h"
#include "views/common/TextStyle.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

EditableTitle::EditableTitle(const Recording& recording, RecordingStore& store, QWidget* parent)
    : QStackedWidget(parent), m_recording(recording), m_store(store)
{
    // Both pages get the same demi-bold font, so the title keeps its size when they swap.
    QFont font = styledFont(TextStyle::title2);
    font.setWeight(QFont::DemiBold);
    m_label = plainLabel(recording.title, TextStyle::title2, this);
    m_label->setFont(font);
    //: Tooltip of the meeting title
    m_label->setToolTip(tr("Click to rename"));
    m_label->setCursor(Qt::IBeamCursor);
    m_label->installEventFilter(this);
    addWidget(m_label);
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setFont(font);
    //: Placeholder of the meeting title while it is edited
    m_field->setPlaceholderText(tr("Meeting title"));
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, &EditableTitle::commit);
    addWidget(m_field);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString EditableTitle::shownTitle() const
{
    return m_label->text();
}

void EditableTitle::setRecording(const Recording& recording)
{
    const bool otherMeeting = recording.id != m_recording.id;
    // m_recording is replaced before the cancel, so cancel puts the new title into the field.
    m_recording = recording;
    // Before anything else: the focus loss that switching may cause must find
    // the new title in the draft and save nothing.
    if (otherMeeting)
        cancel();
    // The label follows the given title even for the same meeting.
    m_label->setText(recording.title);
}

void EditableTitle::beginEditing()
{
    // The field always starts from the known title, whatever was typed last time.
    m_field->setText(m_recording.title);
    setCurrentIndex(1);
    // Focus and selection come after a short delay, and the timer is tied to the field, so the
    // callback does not run if the field is gone.
    QTimer::singleShot(20, m_field, [field = m_field] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void EditableTitle::commit()
{
    // Both Return and a focus loss reach here; the page check makes any second call a no-op.
    if (!isEditing())
        return;
    const QString title = m_field->text().trimmed();
    // The switch back comes before the save, so a focus loss it causes finds the title no longer
    // editing.
    setCurrentIndex(0);
    // An empty or unchanged title saves nothing, and the label keeps the previous title.
    if (title.isEmpty() || title == m_recording.title)
        return;
    // The recording is read again by id and only its title is changed, so the store's current
    // values for everything else are kept. If the recording is gone, nothing is saved.
    if (std::optional<Recording> recording = m_store.recording(m_recording.id)) {
        recording->title = title;
        m_store.save(*recording);
    }
}

void EditableTitle::cancel()
{
    // The field is reset before the switch, so a commit reached during the switch finds the title
    // unchanged.
    m_field->setText(m_recording.title);
    setCurrentIndex(0);
}

bool EditableTitle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label && event->type() == QEvent::MouseButtonRelease) {
        beginEditing();
        // The release is consumed so the label does not handle it too.
        return true;
    }
    if (watched == m_field) {
        // Escape is consumed. A focus loss is not consumed, so the field still loses focus
        // normally after the commit.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel();
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            commit();
    }
    return QStackedWidget::eventFilter(watched, event);
}
