/*
 * Shows the choice between running on this computer and using one's own AI key, as two cards side
 * by side, each with its own Continue button. pathCard builds one card from an icon, a title, a
 * summary and a bullet list, and wires its button to a callback. The constructor binds the two
 * cards to onPick with Choice::local and Choice::cloud. The step keeps no state: the choice goes
 * straight to the callback.
 */
#include "views/onboarding/PickPathStep.h"

#include "views/common/SymbolIcon.h"
#include "views/onboarding/OnboardingWidgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QFrame* pathCard(const QString& icon, const QString& title, const QString& summary, const QStringList& bullets,
                 std::function<void()> onPick, QWidget* parent)
{
    auto* card = new QFrame(parent);
    // The object name scopes the rounded-border style to the card alone, so its labels and button
    // do not take a border.
    card->setObjectName(QStringLiteral("pathCard"));
    card->setStyleSheet(QStringLiteral("#pathCard { background: palette(base); border: 1px solid rgba(128, 128, 128, 51); "
                                       "border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    QLabel* symbol = symbolLabel(icon, 32, card);
    layout->addWidget(symbol);
    auto* name = plainLabel(title, TextStyle::title3, card);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    layout->addWidget(name);
    auto* text = plainLabel(summary, TextStyle::body, card);
    text->setWordWrap(true);
    setTextColor(text, emphasisColor(card, TextEmphasis::secondary));
    layout->addWidget(text);
    // One row per bullet, each led by a small check mark; an empty list leaves just the summary.
    for (const QString& bullet : bullets) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* check = new QLabel(card);
        check->setPixmap(bundledSymbolIcon(QStringLiteral("checkmark.circle.fill")).pixmap(12, 12));
        row->addWidget(check, 0, Qt::AlignTop);
        // Stretch factor 1 lets the bullet text take the width the check mark leaves.
        row->addWidget(plainLabel(bullet, TextStyle::caption, card), 1);
        layout->addLayout(row);
    }
    // The stretch pins Continue to the bottom, so cards with different bullet heights line up
    // their buttons.
    layout->addStretch();
    //: Onboarding: picks this way of running the program
    auto* pick = new QPushButton(PickPathStep::tr("Continue"), card);
    pick->setMinimumHeight(34);
    // The card is the context object, so the connection ends with the card.
    QObject::connect(pick, &QPushButton::clicked, card, [onPick = std::move(onPick)] { onPick(); });
    layout->addWidget(pick);
    return card;
}
}

PickPathStep::PickPathStep(std::function<void(Choice)> onPick, QWidget* parent) : QWidget(parent)
{
    auto* layout = centredColumn(this, 24);
    layout->addWidget(heading(tr("How do you want to run Mirvel?"), 20, this), 0, Qt::AlignHCenter);
    layout->addWidget(paragraph(tr("Both modes work great. Pick what fits your privacy and budget."),
                                TextStyle::subheadline, TextEmphasis::secondary, this),
                      0, Qt::AlignHCenter);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    // Kept in a variable so its button can take focus below.
    QFrame* local = pathCard(QStringLiteral("laptopcomputer"), tr("Run on this computer"),
                             tr("Transcription happens locally with the Whisper engine on this computer. Maximum "
                                "privacy — audio never leaves your computer."),
                             {tr("Free, no usage fees"), tr("Works offline"),
                              tr("AI notes on this computer too, with a Qwen3 model")},
                             [onPick] { onPick(Choice::local); }, this);
    cards->addWidget(local);
    cards->addWidget(pathCard(QStringLiteral("cloud"), tr("Use my own AI key"),
                              tr("Bring an OpenAI or Anthropic key. Transcription and notes go straight to that "
                                 "provider — no Mirvel server in between."),
                              {tr("Best notes quality"), tr("Pennies per meeting"), tr("Your data, your account")},
                              [onPick] { onPick(Choice::cloud); }, this));
    auto* cardRow = new QWidget(this);
    cardRow->setLayout(cards);
    // Caps the cards' width so they do not spread across a wide dialog.
    cardRow->setMaximumWidth(720);
    layout->addWidget(cardRow, 0, Qt::AlignHCenter);
    // The first card's Continue holds the keyboard, and is highlighted as the one Return presses.
    setFocusProxy(local->findChild<QPushButton*>());
    layout->addWidget(paragraph(tr("You can change your mind later in Settings."), TextStyle::caption,
                                TextEmphasis::tertiary, this),
                      0, Qt::AlignHCenter);
}
