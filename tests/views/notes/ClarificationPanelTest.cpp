/*
 * Drives a ClarificationPanel through its widgets. It finds text fields, labels and buttons by
 * type and text, edits and clicks them, and checks the answer lists carried by the submitted
 * signal. It also checks what answers() keeps when a new question set replaces the old one. The
 * helpers build questions and look up push buttons by their shown text.
 */
#include "views/notes/ClarificationPanel.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

ClarificationQuestion question(const QString& text, std::optional<QString> suggestion, const QString& context = {})
{
    ClarificationQuestion made;
    made.question = text;
    made.context = context;
    made.suggestedAnswer = suggestion;
    return made;
}

// Returns the first push button under root whose text matches exactly, or null when none does.
QPushButton* button(const QWidget* root, const QString& text)
{
    for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

TEST(ClarificationPanel, PrefillsSuggestionsAndSubmitsEveryAnswerInOrder)
{
    // The third suggestion is whitespace only, so it fills its field but, as the hint count below
    // shows, earns no suggestion hint.
    const QList<ClarificationQuestion> questions{question(QStringLiteral("Who owns it?"), QStringLiteral("Ana")),
                                                 question(QStringLiteral("When?"), std::nullopt),
                                                 question(QStringLiteral("Which tool?"), QStringLiteral(" \t"))};
    ClarificationPanel panel;
    panel.setQuestions(questions);
    QList<QList<ClarificationAnswer>> submitted;
    QObject::connect(&panel, &ClarificationPanel::submitted, [&](const auto& answers) { submitted.append(answers); });

    const QList<QPlainTextEdit*> fields = panel.findChildren<QPlainTextEdit*>();
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0]->toPlainText(), QStringLiteral("Ana"));
    EXPECT_EQ(fields[2]->toPlainText(), QStringLiteral(" \t"));
    int hints = 0;
    for (const QLabel* label : panel.findChildren<QLabel*>())
        hints += label->text() == QStringLiteral("Suggested by the model — edit or clear if it's wrong") ? 1 : 0;
    EXPECT_EQ(hints, 1);  // a blank suggestion fills the field but earns no hint
    EXPECT_TRUE(panel.findChildren<QLabel*>().size() > 0);

    // The first submission, from Skip all, still carries the prefilled Ana and an empty second
    // answer; the fields are edited only afterwards, so Apply's list holds the cleared first field
    // and the second answer untrimmed.
    button(&panel, QStringLiteral("Skip all"))->click();
    fields[0]->clear();
    fields[1]->setPlainText(QStringLiteral("  next week\n"));
    button(&panel, QStringLiteral("Apply"))->click();
    ASSERT_EQ(submitted.size(), 2);
    EXPECT_EQ(submitted[0][0].answer, QStringLiteral("Ana"));
    EXPECT_EQ(submitted[0][1].answer, QString());
    EXPECT_EQ(submitted[1][0].answer, QString());
    EXPECT_EQ(submitted[1][1].answer, QStringLiteral("  next week\n"));
    EXPECT_EQ(submitted[1][1].id, questions[1].id);
    EXPECT_EQ(submitted[1][1].question, QStringLiteral("When?"));

    // A new set keeps answers held for known ids and prefills the new ones.
    panel.setQuestions({questions[0], question(QStringLiteral("New?"), QStringLiteral("Yes"))});
    // The id of questions[0] keeps the answer last held for it, which was cleared, rather than
    // refilling its suggestion Ana; the new question gets its suggestion Yes.
    const QList<ClarificationAnswer> kept = panel.answers();
    EXPECT_EQ(kept[0].answer, QString());
    EXPECT_EQ(kept[1].answer, QStringLiteral("Yes"));
}

// An empty context still gets a quoted label with nothing between the quotes; an empty set still
// offers Apply, which emits an empty list, and the panel's tool button emits cancelled without
// submitting.
TEST(ClarificationPanel, EmptySetStillSubmitsAndCancelOnlyCancels)
{
    ClarificationPanel panel;
    panel.setQuestions({question(QStringLiteral("Q"), std::nullopt, QString())});
    bool found = false;
    for (const QLabel* label : panel.findChildren<QLabel*>())
        found |= label->text() == QStringLiteral("“”");
    EXPECT_TRUE(found);

    ClarificationPanel empty;
    empty.setQuestions({});
    int submits = 0, cancels = 0;
    QObject::connect(&empty, &ClarificationPanel::submitted, [&](const auto& answers) {
        EXPECT_TRUE(answers.isEmpty());
        ++submits;
    });
    QObject::connect(&empty, &ClarificationPanel::cancelled, [&] { ++cancels; });
    button(&empty, QStringLiteral("Apply"))->click();
    empty.findChild<QToolButton*>()->click();
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(cancels, 1);
}

}  // namespace
