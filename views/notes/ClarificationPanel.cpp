/*
 * Shows a list of questions, each with context and an editable answer, and reports the answers
 * when the user submits. setQuestions keeps a hash of answers keyed by question id that survives
 * rebuilds: new ids are seeded with the suggestion, and existing entries keep what was typed. The
 * rows are rebuilt whenever the id list changes, and each answer field writes back into the hash
 * on every edit. Skip all, Apply and Ctrl+Return each emit submitted with answers(), read in
 * question order; the close button only emits cancelled.
 */
#include "views/notes/ClarificationPanel.h"

#include "languagemodels/HorizontalSpace.h"
#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace {

// Left indent in pixels, shared by the context, the answer field and the hint so they line up with
// each other under the numbered title.
constexpr int answerIndent = 18;

QLabel* boldLabel(const QString& text, TextStyle style, QWidget* parent)
{
    QLabel* label = plainLabel(text, style, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// An answer field that grows from one to four lines, then scrolls.
class AnswerField : public QPlainTextEdit {
public:
    explicit AnswerField(QWidget* parent) : QPlainTextEdit(parent)
    {
        setPlaceholderText(ClarificationPanel::tr("Type an answer or leave blank to skip"));
        setTabChangesFocus(true);
        connect(this, &QPlainTextEdit::textChanged, this, &AnswerField::fitHeight);
        fitHeight();
    }

private:
    void fitHeight()
    {
        // Clamped to 1–4 lines; e.g. 3 lines at spacing 15, document margin 4 and frame width 1
        // give 45+8+2+2 = 57 pixels. Past four lines the height stays put and the field scrolls.
        const int lines = std::clamp(int(document()->lineCount()), 1, 4);
        setFixedHeight(lines * fontMetrics().lineSpacing() + int(document()->documentMargin() * 2) + frameWidth() * 2 + 2);
    }
};

}  // namespace

ClarificationPanel::ClarificationPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("clarificationPanel"));
    // The object-name selector styles only this frame; a bare QFrame rule would also hit the
    // labels, which are QFrames too.
    setStyleSheet(QStringLiteral("QFrame#clarificationPanel { background: palette(window); border: 1px solid "
                                 "rgba(48, 140, 198, 64); border-radius: 10px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    QLabel* sparkles = symbolLabel(QStringLiteral("sparkles"), 16, this);
    header->addWidget(sparkles);
    header->addWidget(plainLabel(tr("A few quick questions"), TextStyle::headline, this));
    header->addStretch();
    auto* cancel = new QToolButton(this);
    cancel->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill")));
    cancel->setAutoRaise(true);
    cancel->setToolTip(tr("Cancel refinement and keep the current notes"));
    connect(cancel, &QToolButton::clicked, this, &ClarificationPanel::cancelled);
    header->addWidget(cancel);
    column->addLayout(header);

    QLabel* explanation = plainLabel(tr("Answer any that help, skip the rest. The notes will be updated using your answers."),
                                     TextStyle::caption, this);
    explanation->setWordWrap(true);
    setTextColor(explanation, emphasisColor(this, TextEmphasis::secondary));
    column->addWidget(explanation);

    m_rows = new QVBoxLayout();
    m_rows->setSpacing(14);
    column->addLayout(m_rows);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* skip = new QPushButton(tr("Skip all"), this);
    auto* apply = new QPushButton(tr("Apply"), this);
    apply->setDefault(true);
    //: Tooltip of the clarification panel's Apply button
    apply->setToolTip(tr("Apply (Ctrl+Return)"));
    buttons->addWidget(skip);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    const auto submit = [this] { emit submitted(answers()); };
    // Skip all submits the same answers as Apply; it does not clear them.
    connect(skip, &QPushButton::clicked, this, submit);
    connect(apply, &QPushButton::clicked, this, submit);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Ctrl+Return fires only while focus is inside the panel.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, submit);
}

void ClarificationPanel::setQuestions(const QList<ClarificationQuestion>& questions)
{
    const auto idsOf = [](const QList<ClarificationQuestion>& list) {
        QList<QUuid> ids;
        for (const ClarificationQuestion& question : list)
            ids.append(question.id);
        return ids;
    };
    // Rebuilding is skipped only when a non-empty current list has the same ids in the same order;
    // then the rows, typed text and focus are left as they are.
    if (!m_questions.isEmpty() && idsOf(m_questions) == idsOf(questions))
        return;
    m_questions = questions;
    for (const ClarificationQuestion& question : questions) {
        // Entries for ids that are no longer shown stay in the hash.
        if (!m_answers.contains(question.id))
            m_answers.insert(question.id, question.suggestedAnswer.value_or(QString()));
    }

    // Takes items until the layout is empty; deleting each row widget also deletes its labels and
    // field, and with them their connections.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const ClarificationQuestion& question = questions[i];
        auto* row = new QWidget(this);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(6);

        auto* title = new QHBoxLayout();
        title->setSpacing(6);
        QLabel* number = boldLabel(QStringLiteral("%1.").arg(i + 1), TextStyle::subheadline, row);
        setTextColor(number, emphasisColor(row, TextEmphasis::secondary));
        title->addWidget(number, 0, Qt::AlignTop);
        QLabel* text = boldLabel(question.question, TextStyle::subheadline, row);
        text->setWordWrap(true);
        title->addWidget(text, 1);
        rowColumn->addLayout(title);

        QLabel* context = plainLabel(QStringLiteral("“") + question.context + QStringLiteral("”"), TextStyle::caption, row);
        QFont italic = context->font();
        italic.setItalic(true);
        context->setFont(italic);
        context->setWordWrap(true);
        context->setContentsMargins(answerIndent, 0, 0, 0);
        setTextColor(context, emphasisColor(row, TextEmphasis::tertiary));
        rowColumn->addWidget(context);

        auto* field = new AnswerField(row);
        // Filled before the textChanged connection below, so loading the text does not write it
        // back into the hash.
        field->setPlainText(m_answers.value(question.id));
        connect(field, &QPlainTextEdit::textChanged, this,
                [this, field, id = question.id] { m_answers.insert(id, field->toPlainText()); });
        auto* indented = new QHBoxLayout();
        indented->setContentsMargins(answerIndent, 0, 0, 0);
        indented->addWidget(field);
        rowColumn->addLayout(indented);

        // The hint appears only when isHorizontallyBlank is false for the suggestion; a blank
        // suggestion still prefills the field but gets no hint.
        if (question.suggestedAnswer && !isHorizontallyBlank(*question.suggestedAnswer)) {
            auto* hint = new QHBoxLayout();
            hint->setContentsMargins(answerIndent, 0, 0, 0);
            hint->setSpacing(4);
            QLabel* icon = symbolLabel(QStringLiteral("sparkles"), 10, row);
            hint->addWidget(icon);
            QLabel* hintText = plainLabel(tr("Suggested by the model — edit or clear if it's wrong"), TextStyle::caption2, row);
            setTextColor(hintText, emphasisColor(row, TextEmphasis::tertiary));
            hint->addWidget(hintText);
            hint->addStretch();
            rowColumn->addLayout(hint);
        }
        m_rows->addWidget(row);
    }
}

QList<ClarificationAnswer> ClarificationPanel::answers() const
{
    QList<ClarificationAnswer> list;
    for (const ClarificationQuestion& question : m_questions) {
        const QString answer = m_answers.contains(question.id) ? m_answers.value(question.id)
                                                               : question.suggestedAnswer.value_or(QString());
        // Each entry carries the id, the question text and the current answer, which may be empty.
        list.append({question.id, question.question, answer});
    }
    return list;
}
