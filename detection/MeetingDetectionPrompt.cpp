/*
 * Builds the fixed-width card that offers to record a detected meeting. It shows a heading with an
 * antenna icon, a panel with the meeting's title and, when known, its participants, the question,
 * three buttons and a hint about turning detection off. The buttons only forward to the record and
 * skip callbacks the host passes in; the widget itself keeps only the meeting, for the host to
 * read back.
 */
#include "detection/MeetingDetectionPrompt.h"

#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Buttons stretch across the row so the three share its width and keep their natural height. They
// do not become default on focus, so only the record-both button stays default.
QPushButton* promptButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QPushButton(symbolIcon(symbol), text, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setAutoDefault(false);
    return button;
}
}

MeetingDetectionPrompt::MeetingDetectionPrompt(DetectedMeeting meeting, RecordAction onRecord, SkipAction onSkip,
                                               QWidget* parent)
    : QWidget(parent), m_meeting(std::move(meeting))
{
    // A fixed width lets the word-wrapped title and participant labels compute their height
    // against it.
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon(QStringLiteral("antenna.radiowaves.left.and.right")).pixmap(30, 30));
    header->addWidget(icon);
    //: Heading of the prompt that offers to record a meeting found by detection
    auto* heading = plainLabel(tr("Meeting detected"), TextStyle::title3, this);
    // Bold on top of the title3 text style.
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    header->addWidget(heading);
    header->addStretch();
    layout->addLayout(header);

    auto* details = new QFrame(this);
    details->setFrameShape(QFrame::StyledPanel);
    // The Base background sets the details panel apart from the rest of the card.
    details->setAutoFillBackground(true);
    details->setBackgroundRole(QPalette::Base);
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(12, 12, 12, 12);
    detailsLayout->setSpacing(4);
    auto* title = plainLabel(m_meeting.title, TextStyle::headline, details);
    title->setWordWrap(true);
    detailsLayout->addWidget(title);
    // The participants line appears only when there are any, joined as "Alex, Sam" in the
    // secondary text colour.
    if (!m_meeting.participants.isEmpty()) {
        auto* people = plainLabel(m_meeting.participants.join(QStringLiteral(", ")), TextStyle::caption, details);
        people->setWordWrap(true);
        setTextColor(people, emphasisColor(this, TextEmphasis::secondary));
        detailsLayout->addWidget(people);
    }
    layout->addWidget(details);

    //: Question of the meeting-detection prompt
    layout->addWidget(plainLabel(tr("Want Mirvel to record this meeting?"), TextStyle::subheadline, this));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    //: Detection prompt button: record screen and audio
    auto* recordBoth = promptButton(tr("Record audio + video"), QStringLiteral("video.fill"), this);
    recordBoth->setDefault(true);
    //: Detection prompt button: record audio without video
    auto* recordAudio = promptButton(tr("Audio only"), QStringLiteral("mic.fill"), this);
    //: Detection prompt button: do not record
    auto* skip = promptButton(tr("Skip"), QStringLiteral("xmark"), this);
    buttons->addWidget(recordBoth);
    buttons->addWidget(recordAudio);
    buttons->addWidget(skip);
    layout->addLayout(buttons);
    // Each lambda holds its own copy of the callback, so the callbacks live as long as the
    // connections; record-both passes audioOnly false, audio-only passes true.
    connect(recordBoth, &QPushButton::clicked, this, [onRecord] { onRecord(false); });
    connect(recordAudio, &QPushButton::clicked, this, [onRecord] { onRecord(true); });
    connect(skip, &QPushButton::clicked, this, [onSkip] { onSkip(); });

    //: Hint under the detection prompt's buttons
    auto* hint = plainLabel(tr("You can disable detection in Settings → Detection."), TextStyle::caption2, this);
    setTextColor(hint, emphasisColor(this, TextEmphasis::tertiary));
    layout->addWidget(hint);
}
