#pragma once

#include "library/Recording.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>

#include <variant>
#include <vector>

struct UserFolders;

// The meeting library of the running program: every meeting in memory, each kept
// in step with its folder's "metadata.json". All calls belong to the main
// thread, but for the folder paths, which any thread may ask for.
// The list in memory is the authority: a save or delete whose file work fails
// still changes the list, and the failure is published with its reason
// (`saveFailed`, `deleteFailed`) for the window to show.
class RecordingStore : public QObject {
    Q_OBJECT
public:
    // Over the library folder in `folders` (`libraryFolderIn`), made here,
    // readable by the user alone, when missing; a failure is left to the
    // writes that follow.
    explicit RecordingStore(const UserFolders& folders, QObject* parent = nullptr);

    // "<XDG data>/Mirvel/Recordings"
    static QString libraryFolderIn(const UserFolders& folders);
    const QString& libraryFolder() const { return m_libraryFolder; }
    // The meeting's folder: the library folder joined with the id's upper-case text.
    QString folderPath(const QUuid& id) const;
    // The meeting's media file: its folder joined with `Recording::mediaFileName`.
    QString mediaPath(const Recording& recording) const;

    const QList<Recording>& recordings() const { return m_recordings; }
    void setRecordings(QList<Recording> recordings);
    // The first meeting with that id, in list order.
    std::optional<Recording> recording(const QUuid& id) const;

    // Replaces the list with what the library folder holds, newest first. The
    // files are read and decoded on worker threads; saves and deletes made
    // meanwhile are applied on top of the loaded list, so none is lost, and a
    // meeting saved meanwhile is renumbered (and rewritten) when its title turns
    // out to be taken by a loaded one. Only a folder named exactly by its
    // record's id (upper-case) is loaded. The temporary files of saves that a
    // killed process left unfinished are removed.
    QCoro::Task<> load();

    // Makes the title unique, writes "metadata.json" atomically and puts the
    // meeting into the list (in place, or at the front when it is new).
    void save(const Recording& recording);
    // As save(), but a failed write is returned (its user text) instead of
    // published, for a caller that tells the user in its own words.
    std::optional<QString> saveReturningFailure(const Recording& recording);
    // A new meeting enters the list only once its file is written; when it
    // cannot be, nothing changes and the failure's user text is returned.
    std::optional<QString> addIfWritten(const Recording& recording);

    // Removes the meeting's folder and every list entry with that id.
    void deleteRecording(const QUuid& id);

    // The title `save` stores: trimmed, "Untitled meeting" when empty, numbered
    // " (n)" when another meeting already has it.
    static QString uniqueTitle(const QString& title, const QUuid& excluding, const QList<Recording>& recordings);

signals:
    // After every change of the list; the three below say what changed.
    void recordingsChanged();
    // The meeting was saved: its first entry replaced in place, or a new entry at the front.
    void saved(const QUuid& id);
    // Every entry with that id left the list.
    void removed(const QUuid& id);
    // The whole list was replaced.
    void reset();

    // The meeting's file could not be written, or its folder not removed; the
    // list holds the change all the same. `reason` is the system's own text,
    // or "There isn't enough free space …" for a full disk.
    void saveFailed(const QUuid& id, const QString& title, const QString& reason);
    void deleteFailed(const QUuid& id, const QString& title, const QString& reason);

private:
    using Change = std::variant<Recording, QUuid>;  // a saved meeting, or a deleted id
    void applyToList(QList<Recording>& list, const Change& change) const;
    // The user text of a failed write, or nothing when written.
    std::optional<QString> write(const Recording& recording) const;
    void putIntoList(const Recording& stored);
    void applyChangesMadeWhileLoading(QList<Recording>& loaded);

    const QString m_libraryFolder;
    QList<Recording> m_recordings;
    quint64 m_loadGeneration = 0;
    bool m_loading = false;
    std::vector<Change> m_changesDuringLoad;
};
