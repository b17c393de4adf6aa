#pragma once

#include "transcription/TranscriptionManager.h"
#include "views/common/RoundedBox.h"

#include <QDateTime>
#include <QTimer>

class BusySpinner;
class QLabel;
class QProgressBar;
class QPushButton;

// The card shown in place of the transcript while the meeting is transcribed:
// the model download with its share downloaded, extraction with the media's
// time done (both with a Cancel button), upload with its percentage and the
// time left with the service's processing, processing with a bar and the time
// left (or, past the estimate, the time so far), or a plain working row. The
// time moves once a second between status updates. Its widgets are made once
// and keep their places and the card its height whatever the status. Main thread.
class TranscriptionProgressView : public RoundedBox {
    Q_OBJECT
public:
    explicit TranscriptionProgressView(const TranscriptionManager::Status& status, QWidget* parent = nullptr);
    void setStatus(const TranscriptionManager::Status& status);

signals:
    void cancelRequested();

private:
    // What the card shows of one status.
    struct Content {
        QString symbol;  // empty: the spinner
        QString heading;
        QString trailing;
        std::optional<double> bar;  // none: no bar; NaN: a busy bar
        QString caption;
        bool cancellable = false;
    };

    void buildWidgets();
    void refresh();
    void display(const Content& content);
    Content downloadContent() const;
    Content extractionContent() const;
    Content uploadContent() const;
    Content processingContent() const;
    static Content workingContent();

    TranscriptionManager::Status m_status;
    QDateTime m_now;
    QTimer m_tick;
    QLabel* m_symbol = nullptr;
    BusySpinner* m_spinner = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_trailing = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_caption = nullptr;
};
