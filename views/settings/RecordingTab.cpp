#include "views/settings/RecordingTab.h"

#include "capture/ScreenChoice.h"
#include "library/ModelPreferences.h"
#include "views/settings/DisplayPickerSection.h"
#include "views/settings/EnumOptions.h"
#include "views/settings/SettingsForm.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

RecordingTab::RecordingTab(ModelPreferences& prefs, QWidget* parent) : QWidget(parent), m_prefs(prefs)
{
    QVBoxLayout* column = makeFormPage(this);

    column->addWidget(new DisplayPickerSection(m_prefs));

    //: Settings section header
    auto* mode = new FormSection(tr("Default capture mode"),
        //: Footer of the capture mode section
        tr("When off, new recordings start in audio-only mode (no screen-sharing prompt, smaller files). You can "
           "flip this per-recording in the start sheet."));
    //: Settings toggle
    m_recordScreen = new QCheckBox(tr("Record screen video by default"), mode);
    mode->rows()->addWidget(m_recordScreen);
    connect(m_recordScreen, &QCheckBox::toggled, this, [this](bool on) { m_prefs.setRecordScreen(on); });
    column->addWidget(mode);

    //: Settings section header
    auto* quality = new FormSection(tr("Video quality"),
        //: Footer of the video quality section
        tr("Mirvel encodes screen captures as HEVC (H.265) — same quality as the old H.264 default at roughly half "
           "the file size. Encoding runs on the processor with x265."));
    m_quality = addEnumOptions<RecordingQuality>(quality, [this](RecordingQuality value) { m_prefs.setRecordingQuality(value); });
    column->addWidget(quality);

    //: Settings section header
    auto* audio = new FormSection(tr("Default audio sources"),
        //: Footer of the audio section: what the capture records on this system
        tr("System audio is recorded from the monitor of the sound output, the microphone from the default input "
           "device.")
            + QLatin1Char(' ')
            + (ScreenChoice::isGrantedByDesktop()
                   //: Footer of the audio section, on Wayland: where screen video comes from
                   ? tr("Screen video comes through the desktop's screen-sharing portal (xdg-desktop-portal).")
                   //: Footer of the audio section, on X11: where screen video comes from
                   : tr("Screen video is grabbed from the X11 display.")));
    m_audio = addEnumOptions<AudioSource>(audio, [this](AudioSource value) { m_prefs.setAudioSource(value); });
    column->addWidget(audio);
    column->addStretch();

    showStoredValues();
    connect(&m_prefs, &ModelPreferences::changed, this, &RecordingTab::showStoredValues);
}

void RecordingTab::showStoredValues()
{
    {
        const QSignalBlocker block(m_recordScreen);
        m_recordScreen->setChecked(m_prefs.recordScreen());
    }
    m_quality->setSelected(int(m_prefs.recordingQuality()));
    m_audio->setSelected(int(m_prefs.audioSource()));
}
