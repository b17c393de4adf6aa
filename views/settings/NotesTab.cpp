/*
 * Builds the notes settings page as a scrolling form of three sections: template options, a
 * language combo box and the automatic-notes checkbox. Each control writes the user's change
 * straight into ModelPreferences. The controls are filled once at the end of construction and
 * again on every changed() signal, so they follow changes made elsewhere. Only user-driven signals
 * (an option chosen, a combo row activated, a toggle) write back. Refreshing either uses setters
 * that emit nothing or blocks the control's signals, so showing stored values never stores them
 * again.
 */
#include "views/settings/NotesTab.h"

#include "library/ModelPreferences.h"
#include "views/settings/EnumOptions.h"
#include "views/settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// Fixed English texts, as the notes panel words its own template choice.
QString templateDescription(NotesTemplate value)
{
    // The switch has no default; a value outside the three cases falls through to an empty
    // description.
    switch (value) {
    case NotesTemplate::briefing:
        return QStringLiteral("Structured briefing — summary, topics with bullets, decisions, action items. "
                              "Best for working meetings and reviews.");
    case NotesTemplate::keyTakeaways:
        return QStringLiteral("Executive view — meeting purpose, 5–7 strategic takeaways, scannable topics, "
                              "action items grouped by owner.");
    case NotesTemplate::generalNotes:
        return QStringLiteral("Comprehensive notes — rich overview, narrative-style topics (dense paragraphs), "
                              "action items grouped by owner. Best for people who weren't there.");
    }
    return {};
}
}

NotesTab::NotesTab(ModelPreferences& prefs, QWidget* parent) : QWidget(parent), m_prefs(prefs)
{
    QVBoxLayout* column = makeFormPage(this);

    //: Settings section header
    auto* templates = new FormSection(tr("Notes template"),
        //: Footer of the notes template section
        tr("Same engine, different deliverable. Briefing is the structured working-meeting view; Key takeaways is "
           "the scannable executive summary; General notes is a comprehensive briefing for people who weren't in "
           "the room."));
    // Each template option takes its description from templateDescription, and choosing one stores
    // it at once.
    m_template = addEnumOptions<NotesTemplate>(templates, templateDescription,
                                               [this](NotesTemplate value) { m_prefs.setNotesTemplate(value); });
    column->addWidget(templates);

    //: Settings section header
    auto* language = new FormSection(tr("Notes language"),
        //: Footer of the notes language section
        tr("Match transcription (default) writes notes in whatever language was spoken in the meeting. Pick an "
           "explicit language to force notes in that language even when the meeting was in another — useful when "
           "distributing notes to a different audience."));
    auto* languageForm = new QFormLayout;
    m_language = new QComboBox(language);
    // Rows follow the order of the cases list. The index is mapped back through that list when
    // stored and set from int(value) when shown, so the enum's integer values must match these
    // positions.
    for (const auto& [value, raw] : StringEnumCases<NotesLanguageOverride>::cases)
        m_language->addItem(displayName(value));
    //: Label of the notes language picker
    languageForm->addRow(tr("Output language"), m_language);
    language->rows()->addLayout(languageForm);
    // activated fires only on a user's choice, not on setCurrentIndex, so a refresh cannot write
    // the language back.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        m_prefs.setNotesLanguageOverride(StringEnumCases<NotesLanguageOverride>::cases[size_t(index)].first);
    });
    column->addWidget(language);

    //: Settings section header
    auto* pipeline = new FormSection(tr("Post-recording pipeline"),
        //: Footer of the post-recording section
        tr("After you hit Stop, Mirvel always transcribes the meeting. With this on, notes are generated immediately "
           "after transcription completes — no extra click. Leave off if you want to review the transcript first, "
           "especially when using a paid cloud API key."));
    //: Settings toggle
    m_autoNotes = new QCheckBox(tr("Generate notes automatically after each recording"), pipeline);
    pipeline->rows()->addWidget(m_autoNotes);
    // toggled also fires on a programmatic setChecked, which is why showStoredValues blocks this
    // box.
    connect(m_autoNotes, &QCheckBox::toggled, this, [this](bool on) { m_prefs.setAutoGenerateNotes(on); });
    column->addWidget(pipeline);
    column->addStretch();

    // Filled before the connection exists, so the first fill does not depend on a changed() signal
    // arriving.
    showStoredValues();
    connect(&m_prefs, &ModelPreferences::changed, this, &NotesTab::showStoredValues);
}

void NotesTab::showStoredValues()
{
    // Relies on the option rows standing in enum order; setSelected emits no chosen(), so no
    // blocker is needed here.
    m_template->setSelected(int(m_prefs.notesTemplate()));
    const QSignalBlocker blockLanguage(m_language);
    m_language->setCurrentIndex(int(m_prefs.notesLanguageOverride()));
    // Without this blocker, setChecked would emit toggled and store the value again, which could
    // raise changed() once more.
    const QSignalBlocker blockToggle(m_autoNotes);
    m_autoNotes->setChecked(m_prefs.autoGenerateNotes());
}
