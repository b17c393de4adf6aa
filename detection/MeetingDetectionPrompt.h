#pragma once

#include "detection/DetectedMeeting.h"

#include <QWidget>

#include <functional>

// Asks whether to record a detected meeting. Its buttons only call back; the
// host closes it by answering.
class MeetingDetectionPrompt : public QWidget {
    Q_OBJECT
public:
    // `audioOnly` is false for "Record audio + video", true for "Audio only".
    using RecordAction = std::function<void(bool audioOnly)>;
    using SkipAction = std::function<void()>;

    MeetingDetectionPrompt(DetectedMeeting meeting, RecordAction onRecord, SkipAction onSkip,
                           QWidget* parent = nullptr);

    const DetectedMeeting& meeting() const { return m_meeting; }

private:
    DetectedMeeting m_meeting;
};
