#pragma once

#include "notes/NotesManager.h"

#include <QFrame>

class MapReduceProgress;
class QLabel;
class QProgressBar;

// The card shown while notes are generated: a spinner with the long-meeting
// step (or "Generating structured notes…") and, during such a run, its
// progress bar. Follows the shared progress object. Main thread.
class GeneratingProgressView : public QFrame {
    Q_OBJECT
public:
    GeneratingProgressView(MapReduceProgress& progress, QWidget* parent = nullptr);

private:
    void refresh();

    MapReduceProgress& m_progress;
    QLabel* m_message = nullptr;
    QProgressBar* m_bar = nullptr;
};

// The row shown while a refinement reviews the notes or applies the answers.
class RefinementProgressView : public QFrame {
    Q_OBJECT
public:
    explicit RefinementProgressView(QWidget* parent = nullptr);
    void setStatus(NotesManager::RefinementStatus::Kind status);
    static QString label(NotesManager::RefinementStatus::Kind status);

private:
    QLabel* m_label = nullptr;
};
