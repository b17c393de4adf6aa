#pragma once

#include "transcription/TranscriptionManager.h"
#include "views/common/RoundedBox.h"

#include <QDateTime>
#include <QTimer>

class QLabel;
class QProgressBar;

// The card shown in place of the transcript while the meeting is transcribed:
// the model download with its share downloaded and a Cancel button, extraction,
// upload with its percentage, processing with a bar and the time left (moving
// once a second between status updates), or a plain working row. Main thread.
class TranscriptionProgressView : public RoundedBox {
    Q_OBJECT
public:
    explicit TranscriptionProgressView(const TranscriptionManager::Status& status, QWidget* parent = nullptr);
    void setStatus(const TranscriptionManager::Status& status);

signals:
    void cancelDownloadRequested();

private:
    void rebuild();
    void refreshEstimate();
    void refreshDownload();

    TranscriptionManager::Status m_status;
    QDateTime m_now;
    QTimer m_tick;
    QLabel* m_heading = nullptr;
    QLabel* m_remaining = nullptr;
    QLabel* m_caption = nullptr;
    QProgressBar* m_bar = nullptr;
};
