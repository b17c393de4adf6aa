#pragma once

#include "detection/DetectedMeeting.h"

#include <QWidget>

#include <functional>

class QLabel;

// Asks whether to record a detected meeting: where it was found, its title,
// start, participants and link, and three buttons that only call back; the host
// closes it by answering. Main thread; changes no state of its own.
//
// The link opens in the desktop's browser only when it is a web link (http or
// https); any other link is shown as text and never handed to the desktop.
class MeetingDetectionPrompt : public QWidget {
    Q_OBJECT
public:
    // `audioOnly` is false for "Record audio + video", true for "Audio only".
    using RecordAction = std::function<void(bool audioOnly)>;
    using SkipAction = std::function<void()>;

    MeetingDetectionPrompt(DetectedMeeting meeting, RecordAction onRecord, SkipAction onSkip,
                           QWidget* parent = nullptr);

    const DetectedMeeting& meeting() const { return m_meeting; }

    // The line under the heading: where the meeting was found.
    static QString sourceLabel(const DetectedMeeting& meeting);
    // When the meeting starts, relative to `now`, with its local start time.
    static QString startLabel(const DetectedMeeting& meeting, const QDateTime& now);
    // The first four names, then " +" and how many more.
    static QString participantsLabel(const QStringList& participants);
    // Whether a link may be handed to the desktop's opener.
    static bool isWebLink(const QUrl& link);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeDetails();
    QWidget* makeLinkRow(const QUrl& link, QWidget* parent);

    DetectedMeeting m_meeting;
    QLabel* m_startLine = nullptr;
};
