#include "views/detail/TranscriptPanel.h"

#include "export/ExportFormat.h"
#include "library/KeyStore.h"
#include "library/ModelPreferences.h"
#include "library/RecordingStore.h"
#include "views/common/DetachedTask.h"
#include "views/common/EmptyState.h"
#include "views/common/ErrorBanner.h"
#include "views/common/RoundedBox.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"
#include "views/detail/SpeakerTranscriptView.h"
#include "views/detail/SpeakerTurnList.h"
#include "views/detail/SpeakerTurnModel.h"
#include "views/detail/TranscriptionProgressView.h"
#include "views/export/ExportSavePanel.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
bool hasSpeakerLabels(const Recording& recording)
{
    if (!recording.segments)
        return false;
    return std::any_of(recording.segments->begin(), recording.segments->end(),
                       [](const TranscriptSegment& segment) { return segment.speakerId.has_value(); });
}

bool hasText(const Recording& recording)
{
    return recording.transcript && !recording.transcript->isEmpty();
}

// A control may be rebuilt from inside its own click (a request that fails at
// once): it goes away once that click has returned.
void discard(QWidget* widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

QToolButton* menuButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(new QMenu(button));
    return button;
}
}

std::optional<QString> TranscriptPanel::languageCode(LanguageChoice choice)
{
    switch (choice) {
    case LanguageChoice::automatic: return std::nullopt;
    case LanguageChoice::spanish: return QStringLiteral("es");
    case LanguageChoice::english: return QStringLiteral("en");
    }
    return std::nullopt;
}

TranscriptPanel::TranscriptPanel(Inputs inputs, TranscribeRequest onTranscribe, std::function<void()> onDismissError,
                                 RecordingStore& store, KeyStore& keys, const ModelPreferences& preferences,
                                 QWidget* parent)
    : QWidget(parent),
      m_inputs(std::move(inputs)),
      m_onTranscribe(std::move(onTranscribe)),
      m_onDismissError(std::move(onDismissError)),
      m_store(store),
      m_keys(keys),
      m_preferences(preferences)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    m_header = new QHBoxLayout;
    m_layout->addLayout(m_header);
    m_notice = plainLabel(QString(), TextStyle::caption, this);
    m_notice->setWordWrap(true);
    setTextColor(m_notice, emphasisColor(this, TextEmphasis::secondary));
    m_notice->hide();
    m_layout->addWidget(m_notice);
    m_namingNote = plainLabel(QString(), TextStyle::caption, this);
    m_namingNote->setWordWrap(true);
    setTextColor(m_namingNote, emphasisColor(this, TextEmphasis::secondary));
    m_namingNote->hide();
    m_layout->addWidget(m_namingNote);
    // The content keeps its own height; spare room stays below it.
    m_layout->addStretch();
    m_language = new QComboBox(this);
    //: Transcription language choice: let the engine detect it
    m_language->addItem(tr("Auto"));
    m_language->addItem(QStringLiteral("Español"));
    m_language->addItem(QStringLiteral("English"));
    m_language->setMaximumWidth(140);
    // The empty state names the chosen engine and whether its key is there.
    const auto refreshEmptyState = [this] {
        if (qobject_cast<EmptyState*>(m_content))
            rebuildTranscript();
    };
    connect(&m_keys, &KeyStore::hasOpenAIChanged, this, [this, refreshEmptyState] {
        rebuildHeader();
        refreshEmptyState();
    });
    connect(&m_preferences, &ModelPreferences::changed, this, refreshEmptyState);
    rebuild();
}

void TranscriptPanel::setInputs(Inputs inputs)
{
    const bool sameJob = inputs.isTranscribing == m_inputs.isTranscribing && inputs.failureMessage == m_inputs.failureMessage;
    const bool sameMeeting = inputs.recording == m_inputs.recording;
    m_inputs = std::move(inputs);
    if (m_noticeShown == Notice::busy && !m_inputs.status.isWorking())
        showNotice(Notice::none);
    updateNamingNote();
    // The card stays for the same job and shows its next step in place.
    if (sameJob && m_progress)
        m_progress->setStatus(m_inputs.status);
    if (sameJob && sameMeeting) {
        if (!m_progress)
            recheckMedia();
        return;
    }
    rebuildHeader();
    if (!sameJob)
        rebuildJobCard();
    // The empty state comes and goes with the job's card; a transcript stays as it is.
    if (!sameMeeting || !m_content || qobject_cast<EmptyState*>(m_content))
        rebuildTranscript();
}

TranscriptPanel::LanguageChoice TranscriptPanel::languageChoice() const
{
    return static_cast<LanguageChoice>(m_language->currentIndex());
}

void TranscriptPanel::setLanguageChoice(LanguageChoice choice)
{
    m_language->setCurrentIndex(static_cast<int>(choice));
}

void TranscriptPanel::rebuild()
{
    rebuildHeader();
    rebuildJobCard();
    rebuildTranscript();
    updateNamingNote();
}

void TranscriptPanel::updateNamingNote()
{
    const Recording& recording = m_inputs.recording;
    const SpeakerNames names = recording.speakerNames.value_or(SpeakerNames());
    const bool someoneUnnamed =
        recording.segments && std::any_of(recording.segments->begin(), recording.segments->end(),
                                          [&names](const TranscriptSegment& segment) {
                                              return segment.speakerId && names.value(*segment.speakerId).isEmpty();
                                          });
    if (!m_inputs.namingFailure || !someoneUnnamed) {
        m_namingNote->hide();
        return;
    }
    //: Beside a transcript whose speakers could not be named automatically; %1 is why, e.g. the service's error
    m_namingNote->setText(tr("Speakers weren't named automatically. %1").arg(*m_inputs.namingFailure));
    m_namingNote->show();
}

void TranscriptPanel::rebuildJobCard()
{
    if (m_jobCard)
        discard(m_jobCard);
    m_jobCard = nullptr;
    m_progress = nullptr;
    if (m_inputs.isTranscribing) {
        m_progress = new TranscriptionProgressView(m_inputs.status, this);
        connect(m_progress, &TranscriptionProgressView::cancelRequested, this, &TranscriptPanel::cancelRequested);
        m_jobCard = m_progress;
    } else if (m_inputs.failureMessage) {
        //: Title of the card of a failed transcription
        m_jobCard = new ErrorBanner(tr("Transcription failed"), *m_inputs.failureMessage, m_onDismissError, this);
    }
    if (m_jobCard)
        m_layout->insertWidget(m_layout->indexOf(m_notice) + 1, m_jobCard);
}

void TranscriptPanel::rebuildTranscript()
{
    // A long transcript is not built again for a rename or one more segment:
    // its turns take just what changed.
    if (auto* turns = qobject_cast<SpeakerTranscriptView*>(m_content); turns && hasSpeakerLabels(m_inputs.recording)) {
        turns->setTranscript(*m_inputs.recording.segments, m_inputs.recording.speakerNames.value_or(SpeakerNames()));
        return;
    }
    if (m_content)
        discard(m_content);
    m_content = makeTranscript();
    // The job's card stands for the empty state while there is a job to show.
    if (!m_content && !m_jobCard)
        m_content = makeEmptyState();
    if (m_content)
        m_layout->insertWidget(m_layout->indexOf(m_namingNote) + 1, m_content);
}

void TranscriptPanel::showNotice(Notice notice)
{
    m_noticeShown = notice;
    switch (notice) {
    case Notice::none:
        break;
    case Notice::busy:
        //: Shown when Transcribe is pressed while another meeting is being transcribed
        m_notice->setText(tr("Another transcription is running. Try again when it has finished."));
        break;
    case Notice::mediaMissing:
        //: Shown when Transcribe or Re-transcribe is pressed for a meeting whose media file is gone
        m_notice->setText(tr("The media file of this meeting is missing, so it can't be transcribed."));
        break;
    }
    m_notice->setVisible(notice != Notice::none);
}

bool TranscriptPanel::mediaIsMissing() const
{
    return !QFileInfo(m_store.mediaPath(m_inputs.recording)).isFile();
}

void TranscriptPanel::recheckMedia()
{
    if (mediaIsMissing() != m_mediaMissing)
        rebuildHeader();
}

void TranscriptPanel::request(std::optional<TranscriptionSource> source)
{
    // The file may have gone since the controls were built.
    if (mediaIsMissing()) {
        showNotice(Notice::mediaMissing);
        rebuildHeader();
        return;
    }
    showNotice(m_onTranscribe(languageCode(languageChoice()), source) ? Notice::none : Notice::busy);
}

void TranscriptPanel::rebuildHeader()
{
    // The language picker survives rebuilds so the choice is kept.
    while (QLayoutItem* item = m_header->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget != m_language)
            discard(widget);
        delete item;
    }
    // Without its media file a meeting cannot be transcribed: the control says why instead of failing.
    m_mediaMissing = mediaIsMissing();
    if (m_noticeShown == Notice::mediaMissing && !m_mediaMissing)
        showNotice(Notice::none);
    //: Heading of the transcript tab
    QLabel* title = plainLabel(tr("Transcript"), TextStyle::headline, this);
    m_header->addWidget(title);
    m_header->addStretch();
    // While this meeting is transcribed the controls are gone, not disabled.
    if (m_inputs.isTranscribing) {
        m_language->hide();
        return;
    }
    const Recording& recording = m_inputs.recording;
    if (recording.transcript) {
        //: Menu that saves the transcript to a file
        QToolButton* exportMenu = menuButton(QStringLiteral("square.and.arrow.up"), tr("Export"), this);
        exportMenu->setAutoRaise(true);
        // A flat button that opens its menu, as the notes' Export: no arrow drawn over its text.
        exportMenu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        //: Tooltip of the transcript's export menu
        exportMenu->setToolTip(tr("Save just the transcript as TXT, Markdown, RTF, or DOCX"));
        for (const auto& [format, name] : StringEnumCases<ExportFormat>::cases) {
            const int index = static_cast<int>(format);
            exportMenu->menu()->addAction(displayName(format), this, [this, index] { exportTranscript(index); });
        }
        m_header->addWidget(exportMenu);
    }
    m_header->addWidget(m_language);
    m_language->show();

    const auto request = [this](std::optional<TranscriptionSource> source) { this->request(source); };
    const auto unlessMediaMissing = [mediaMissing = m_mediaMissing](QAbstractButton* control) {
        if (!mediaMissing)
            return;
        control->setEnabled(false);
        //: Tooltip of the disabled Transcribe or Re-transcribe control of a meeting whose media file is gone
        control->setToolTip(tr("The media file of this meeting is missing, so it can't be transcribed."));
    };
    if (!recording.transcript) {
        //: Button that starts the first transcription of a meeting
        auto* transcribe = new QPushButton(tr("Transcribe"), this);
        transcribe->setDefault(true);
        connect(transcribe, &QPushButton::clicked, this, [request] { request(std::nullopt); });
        unlessMediaMissing(transcribe);
        m_header->addWidget(transcribe);
    } else if (recording.transcriptSource == TranscriptionSource::localWhisper && m_keys.hasOpenAI()) {
        //: Menu that runs the transcription again
        QToolButton* again = menuButton(QStringLiteral("arrow.clockwise"), tr("Re-transcribe"), this);
        //: Tooltip of the re-transcribe menu
        again->setToolTip(tr("Re-run transcription. Use the cloud option if the local result was disappointing."));
        //: Re-transcribe menu item: the engine set in the settings
        again->menu()->addAction(tr("Re-transcribe (current engine)"), this, [request] { request(std::nullopt); });
        again->menu()->addSeparator();
        //: Re-transcribe menu item: the online service
        again->menu()->addAction(symbolIcon(QStringLiteral("cloud")), tr("Re-transcribe with OpenAI Whisper"), this,
                                 [request] { request(TranscriptionSource::openAIAPI); });
        unlessMediaMissing(again);
        m_header->addWidget(again);
    } else {
        //: Button that runs the transcription again
        auto* again = new QPushButton(tr("Re-transcribe"), this);
        connect(again, &QPushButton::clicked, this, [request] { request(std::nullopt); });
        unlessMediaMissing(again);
        m_header->addWidget(again);
    }
}

QWidget* TranscriptPanel::makeTranscript()
{
    const Recording& recording = m_inputs.recording;
    if (hasSpeakerLabels(recording)) {
        return new SpeakerTranscriptView(*recording.segments, recording.speakerNames.value_or(SpeakerNames()),
                                         [this](const QString& speakerId, const QString& name) {
                                             renameSpeaker(m_store, m_inputs.recording.id, speakerId, name);
                                         },
                                         this);
    }
    if (hasText(recording)) {
        auto* box = new RoundedBox(this);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(12, 12, 12, 12);
        // Painted as the speaker turns are, in rows of bounded length: a long
        // transcript in one label would be laid out whole at every change.
        auto* text = new SpeakerTurnModel(emphasisColor(box, TextEmphasis::secondary), box);
        text->setPlainText(*recording.transcript);
        layout->addWidget(new SpeakerTurnList(*text, box));
        return box;
    }
    return nullptr;
}

QWidget* TranscriptPanel::makeEmptyState()
{
    const ModelPreferences& prefs = m_preferences;
    const bool local = prefs.transcriptionSource() == TranscriptionSource::localWhisper;
    const QString action =
        local
            //: Empty transcript tab with local transcription chosen; %1 is the Whisper model
            ? tr("Click Transcribe to transcribe the audio on this computer with local Whisper (%1).")
                  .arg(displayName(prefs.localWhisperModel()))
            //: Empty transcript tab with the OpenAI service chosen
            : tr("Click Transcribe to send the audio to OpenAI Whisper.");
    const QString requirement =
        local
            //: Empty transcript tab with local transcription chosen: where the engine is chosen
            ? tr("Nothing leaves this computer. Choose the engine and model in Settings (Ctrl+,).")
            : m_keys.hasOpenAI()
                //: Empty transcript tab with the OpenAI service chosen and its key saved
                ? tr("Uses the OpenAI API key saved in Settings (Ctrl+,).")
                //: Empty transcript tab with the OpenAI service chosen: where the key is set
                : tr("Requires an OpenAI API key in Settings (Ctrl+,).");
    //: Empty transcript tab
    auto* empty = new EmptyState(QStringLiteral("text.bubble"), tr("No transcript yet"), action, this);
    QLabel* hint = plainLabel(requirement, TextStyle::caption, empty);
    setTextColor(hint, emphasisColor(empty, TextEmphasis::tertiary));
    empty->actions()->addWidget(hint, 0, Qt::AlignHCenter);
    empty->setContentsMargins(0, 24, 0, 24);
    return empty;
}

void TranscriptPanel::exportTranscript(int format)
{
    QPointer<TranscriptPanel> self(this);
    Recording recording = m_inputs.recording;
    const ExportSections selection = ExportSection::header | ExportSection::transcript;
    startDetached([](QPointer<TranscriptPanel> panel, Recording value, ExportSections sections,
                     ExportFormat chosen) -> QCoro::Task<> {
        QWidget* parent = panel.data();
        if (parent)
            co_await presentSavePanel(parent, std::move(value), sections, chosen);
    }(self, std::move(recording), selection, static_cast<ExportFormat>(format)));
}

void TranscriptPanel::renameSpeaker(RecordingStore& store, const QUuid& recordingId, const QString& speakerId,
                                    const QString& name)
{
    std::optional<Recording> recording = store.recording(recordingId);
    if (!recording)
        return;
    SpeakerNames names = recording->speakerNames.value_or(SpeakerNames());
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        names.remove(speakerId);
    else
        names.insert(speakerId, trimmed);
    recording->speakerNames = names.isEmpty() ? std::nullopt : std::optional<SpeakerNames>(names);
    store.save(*recording);
}
