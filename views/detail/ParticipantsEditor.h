#pragma once

#include "library/Recording.h"

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RecordingStore;

// The sheet that edits a meeting's participants on a copy of the list; Save
// replaces only `participants` of the meeting found again in the store (absent
// when the list is empty), Cancel writes nothing. Main thread.
class ParticipantsEditor : public QDialog {
    Q_OBJECT
public:
    ParticipantsEditor(const Recording& recording, RecordingStore& store, QWidget* parent = nullptr);

    const QStringList& participants() const { return m_participants; }
    QLineEdit* nameField() const { return m_name; }
    QPushButton* addButton() const { return m_add; }
    // Adds the field's trimmed text unless blank (field kept) or already listed
    // exactly (field emptied all the same).
    void addFromField();
    void removeAt(int index);
    void save();

    // The list after adding `draft`; nothing when the draft is blank.
    static std::optional<QStringList> withAdded(const QStringList& participants, const QString& draft);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildList();

    QUuid m_recordingId;
    RecordingStore& m_store;
    QStringList m_participants;
    QLineEdit* m_name = nullptr;
    QPushButton* m_add = nullptr;
    QScrollArea* m_scroller = nullptr;
    QVBoxLayout* m_list = nullptr;
};
