#include "views/onboarding/OnboardingSteps.h"

#include "views/onboarding/OnboardingWidgets.h"

#include "views/common/AppIcon.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>


WelcomeStep::WelcomeStep(std::function<void()> onContinue, QWidget* parent) : QWidget(parent)
{
    auto* layout = centredColumn(this, 24);
    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon().pixmap(128, 128));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    //: Onboarding welcome title
    layout->addWidget(heading(tr("Welcome to Mirvel"), 24, this), 0, Qt::AlignHCenter);
    //: Onboarding welcome text
    layout->addWidget(paragraph(tr("Record your meetings, get clean notes, decisions, and action items — automatically. "
                                   "Nothing leaves your computer unless you choose."),
                                TextStyle::title3, TextEmphasis::secondary, this),
                      0, Qt::AlignHCenter);
    //: Onboarding welcome button
    auto* start = primaryButton(tr("Get Started"), this);
    connect(start, &QPushButton::clicked, this, [onContinue] { onContinue(); });
    layout->addWidget(start, 0, Qt::AlignHCenter);
    //: Onboarding welcome hint under the button
    layout->addWidget(paragraph(tr("Takes about a minute. You can skip and configure later."), TextStyle::caption,
                                TextEmphasis::tertiary, this),
                      0, Qt::AlignHCenter);
}

QString DoneStep::closingText(NotesAfterStop notes)
{
    switch (notes) {
    case NotesAfterStop::automatic: break;
    case NotesAfterStop::onRequest:
        //: Onboarding closing text when notes are not written automatically
        return tr("Hit the Record button in the toolbar when a meeting starts. After you Stop, notes are one click "
                  "away in the meeting's Notes tab.");
    case NotesAfterStop::noEngine:
        //: Onboarding closing text when no notes engine is set up
        return tr("Hit the Record button in the toolbar when a meeting starts. For notes after you Stop, add an API "
                  "key or download a Qwen3 model in Settings → Engines & Keys.");
    }
    //: Onboarding closing text
    return tr("Hit the Record button in the toolbar when a meeting starts. Notes show up after you Stop.");
}

DoneStep::DoneStep(NotesAfterStop notes, std::function<void()> onFinish, QWidget* parent) : QWidget(parent)
{
    auto* layout = centredColumn(this, 24);
    auto* icon = new QLabel(this);
    icon->setPixmap(bundledSymbolIcon(QStringLiteral("checkmark.circle.fill")).pixmap(80, 80));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    //: Onboarding closing title
    layout->addWidget(heading(tr("You're ready"), 22, this), 0, Qt::AlignHCenter);
    layout->addWidget(paragraph(closingText(notes), TextStyle::title3, TextEmphasis::secondary, this), 0,
                      Qt::AlignHCenter);
    //: Onboarding closing button
    auto* finish = primaryButton(tr("Start using Mirvel"), this);
    connect(finish, &QPushButton::clicked, this, [onFinish] { onFinish(); });
    layout->addWidget(finish, 0, Qt::AlignHCenter);
    //: Onboarding closing hint
    layout->addWidget(paragraph(tr("You can revisit this tour anytime from Settings → Welcome Tour."), TextStyle::caption,
                                TextEmphasis::tertiary, this),
                      0, Qt::AlignHCenter);
}
