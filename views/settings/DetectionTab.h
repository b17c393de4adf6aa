#pragma once

#include <QMap>
#include <QWidget>

class FormSection;
class MeetingDetector;
class QCheckBox;
class QLabel;
class QSlider;

// Switches meeting detection on and off, sets the calendar lead time and the
// watched meeting apps, shows calendar access and a test prompt. Works only
// through the shared detector, which stores the settings; keeps nothing of its
// own and reports no errors. Main thread; does not own the detector.
class DetectionTab : public QWidget {
    Q_OBJECT
public:
    explicit DetectionTab(MeetingDetector& detector, QWidget* parent = nullptr);

private:
    FormSection* makeDetectionSection();
    FormSection* makeAppsSection();
    FormSection* makeDiagnosticsSection();
    void setDetectionEnabled(bool enabled);
    void showDetectorState();

    MeetingDetector& m_detector;
    QCheckBox* m_enabled = nullptr;
    QWidget* m_leadRow = nullptr;
    QSlider* m_lead = nullptr;
    QLabel* m_leadValue = nullptr;
    QMap<QString, QCheckBox*> m_appToggles;
    QLabel* m_accessIcon = nullptr;
    QLabel* m_accessText = nullptr;
};
