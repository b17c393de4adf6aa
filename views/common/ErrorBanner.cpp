#include "views/common/ErrorBanner.h"

#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

ErrorBanner::ErrorBanner(const QString& title, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("errorBanner"));
    setStyleSheet(QStringLiteral("QFrame#errorBanner { background: rgba(230, 184, 0, 26); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(16, 16));
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel* heading = plainLabel(title, TextStyle::subheadline, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    texts->addWidget(heading);
    m_message = plainLabel(QString(), TextStyle::caption, this);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTextColor(m_message, emphasisColor(this, TextEmphasis::secondary));
    texts->addWidget(m_message);
    row->addLayout(texts, 1);

    auto* dismiss = new QToolButton(this);
    dismiss->setText(tr("Dismiss"));
    dismiss->setAutoRaise(true);
    connect(dismiss, &QToolButton::clicked, this, &ErrorBanner::dismissed);
    row->addWidget(dismiss, 0, Qt::AlignTop);
}

void ErrorBanner::setMessage(const QString& message)
{
    m_message->setText(message);
}

QString ErrorBanner::message() const
{
    return m_message->text();
}
