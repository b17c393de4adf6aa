#pragma once

#include "library/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>

#include <variant>
#include <vector>

// The meeting library of the running program: every meeting in memory, each kept
// in step with its folder's "metadata.json". All calls belong to the main thread.
// The list in memory is the authority; no operation reports a failure.
class RecordingStore : public QObject {
    Q_OBJECT
public:
    explicit RecordingStore(QObject* parent = nullptr);

    const QList<Recording>& recordings() const { return m_recordings; }
    void setRecordings(QList<Recording> recordings);
    // The first meeting with that id, in list order.
    std::optional<Recording> recording(const QUuid& id) const;

    // Replaces the list with what the library folder holds, newest first. The
    // files are read and decoded on worker threads; saves and deletes made
    // meanwhile are applied on top of the loaded list, so none is lost.
    QCoro::Task<> load();

    // Makes the title unique, writes "metadata.json" atomically and puts the
    // meeting into the list (in place, or at the front when it is new).
    void save(const Recording& recording);

    // Removes the meeting's folder and every list entry with that id.
    void deleteRecording(const QUuid& id);

    // The title `save` stores: trimmed, "Untitled meeting" when empty, numbered
    // " (n)" when another meeting already has it.
    static QString uniqueTitle(const QString& title, const QUuid& excluding, const QList<Recording>& recordings);

signals:
    void recordingsChanged();

private:
    using Change = std::variant<Recording, QUuid>;  // a saved meeting, or a deleted id
    void applyToList(QList<Recording>& list, const Change& change) const;

    QList<Recording> m_recordings;
    quint64 m_loadGeneration = 0;
    bool m_loading = false;
    std::vector<Change> m_changesDuringLoad;
};
