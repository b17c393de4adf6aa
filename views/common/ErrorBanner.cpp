/*
 * Builds a failure card: a row with a warning sign, a column holding a bold title over a wrapping,
 * mouse-selectable message, and a flat Dismiss button, all laid over a rounded, tinted background
 * painted by hand. The message label is kept as a member, so setMessage can swap the text without
 * rebuilding the card.
 */
#include "views/common/ErrorBanner.h"

#include "views/common/SymbolIcon.h"
#include "views/common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

ErrorBanner::ErrorBanner(const QString& title, const QString& message, std::function<void()> onDismiss, QWidget* parent)
    : QFrame(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* sign = new QLabel(this);
    sign->setPixmap(bundledSymbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(18, 18));
    row->addWidget(sign, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    QLabel* heading = plainLabel(title, TextStyle::subheadline, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    m_message = plainLabel(message, TextStyle::caption, this);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(m_message, emphasisColor(this, TextEmphasis::secondary));
    column->addWidget(m_message);
    row->addLayout(column, 1);
    //: Button of a failure card that hides the failure
    auto* dismiss = new QPushButton(tr("Dismiss"), this);
    dismiss->setFlat(true);
    // The callback is moved into the lambda, so the card owns it for as long as the card lives.
    // Each click calls it once, and the card does nothing else on its own.
    connect(dismiss, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] { onDismiss(); });
    row->addWidget(dismiss, 0, Qt::AlignTop);
}

void ErrorBanner::setMessage(const QString& message)
{
    m_message->setText(message);
}

void ErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(0xff, 0xcc, 0x00);
    // The colour is kept at a tenth of full opacity, so the card reads as a faint tint over what
    // lies behind. paintEvent never calls the base class, so the frame's own styling is not drawn.
    fill.setAlphaF(0.10f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, fill);
}
