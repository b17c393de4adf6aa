#pragma once

#include "library/Recording.h"

#include <QStackedWidget>

class QLabel;
class QLineEdit;
class RecordingStore;

// The meeting's title in the header, renamed in place: a click edits, Return or
// a click elsewhere saves, Escape cancels. A new meeting cancels the draft
// before anything could commit it. Saves only the title of the meeting found
// again by id in the store. Main thread.
class EditableTitle : public QStackedWidget {
    Q_OBJECT
public:
    EditableTitle(const Recording& recording, RecordingStore& store, QWidget* parent = nullptr);

    void setRecording(const Recording& recording);
    bool isEditing() const { return currentIndex() == 1; }
    QLineEdit* field() const { return m_field; }
    QString shownTitle() const;

    void beginEditing();
    void commit();
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Recording m_recording;
    RecordingStore& m_store;
    QLabel* m_label = nullptr;
    QLineEdit* m_field = nullptr;
};
