/*
 * Builds the About window from build-time text macros: the name, version and build, then optional
 * maker, support-email and website lines, the credits paragraph and a Close button. Each optional
 * line is added only when its trimmed macro text is non-empty, or, for the website, a valid web
 * address. Text that goes into rich-text links is HTML-escaped first.
 */
#include "views/mainwindow/AboutDialog.h"

#include "BuildConfig.h"
#include "views/common/AppIcon.h"
#include "views/common/TextStyle.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Text that is empty after trimming becomes "—"; for example "  " shows as "—".
QString orDash(const char* text)
{
    const QString value = QString::fromUtf8(text).trimmed();
    return value.isEmpty() ? QStringLiteral("—") : value;
}

// Returns the same label, so a new label can be centred and added to the layout in one expression.
QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A link whose visible text and target are escaped, so build settings can never inject markup.
QLabel* linkLabel(const QString& target, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    // A single two-argument arg call fills %1 and %2 in one pass, so a target that itself contains
    // "%2" is not substituted a second time.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()));
    // A click hands the link to the desktop's opener instead of emitting linkActivated for this
    // code to handle.
    label->setOpenExternalLinks(true);
    label->setFont(styledFont(TextStyle::caption));
    label->setAlignment(Qt::AlignCenter);
    return label;
}
}

QString AboutDialog::versionText() { return orDash(MIRVEL_VERSION_TEXT); }
QString AboutDialog::buildText() { return orDash(MIRVEL_BUILD_TEXT); }

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    //: Title of the About window
    setWindowTitle(tr("About Mirvel"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(28, 24, 28, 18);

    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon().pixmap(64, 64));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(centred(plainLabel(QStringLiteral("Mirvel"), TextStyle::title2, this)));
    //: About window: version line; %1 is the version, %2 the build
    layout->addWidget(centred(plainLabel(tr("Version %1 (Build %2)").arg(versionText(), buildText()),
                                         TextStyle::caption, this)));
    layout->addSpacing(10);

    const QString maker = QString::fromUtf8(MIRVEL_MAKER_NAME_TEXT).trimmed();
    const QString email = QString::fromUtf8(MIRVEL_SUPPORT_EMAIL_TEXT).trimmed();
    // StrictMode makes a malformed address invalid, so the website line below is then left out.
    const QUrl website(QString::fromUtf8(MIRVEL_WEBSITE_TEXT).trimmed(), QUrl::StrictMode);
    if (!maker.isEmpty())
        //: About window: who makes Mirvel; %1 is the maker's name
        layout->addWidget(centred(plainLabel(tr("Made by %1").arg(maker), TextStyle::caption, this)));
    if (!email.isEmpty())
        layout->addWidget(linkLabel(QStringLiteral("mailto:") + email, email, this));
    // Only http or https addresses with a host are shown, and the visible text is just the host.
    if (website.isValid() && (website.scheme() == u"https" || website.scheme() == u"http") && !website.host().isEmpty())
        layout->addWidget(linkLabel(website.toString(), website.host(), this));
    layout->addSpacing(10);

    //: About window: the libraries and models this build uses, with the models' licences
    QLabel* thanks = centred(plainLabel(tr("Built with Qt, QCoro, FFmpeg, x265, libsecret, simdjson and CLD2. "
                                           "Transcription on this computer uses OpenAI's Whisper models (MIT License); "
                                           "notes and chat on this computer use the Qwen team's Qwen3 models (Apache "
                                           "License 2.0). The speaker diarizer needs no model. Thanks to everyone who "
                                           "makes them."),
                                        TextStyle::caption2, this));
    setTextColor(thanks, emphasisColor(this, TextEmphasis::secondary));
    // Together with word wrap, this width cap makes the long credits paragraph wrap instead of
    // widening the dialog.
    thanks->setMaximumWidth(360);
    layout->addWidget(thanks, 0, Qt::AlignHCenter);
    if (!maker.isEmpty()) {
        //: About window: rights line; %1 is the year, %2 the maker's name
        QLabel* rights = centred(plainLabel(tr("© %1 %2").arg(QDate::currentDate().year()).arg(maker),
                                            TextStyle::caption2, this));
        setTextColor(rights, emphasisColor(this, TextEmphasis::tertiary));
        layout->addWidget(rights);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so clicking it emits rejected, which closes the dialog
    // through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addSpacing(8);
    layout->addWidget(buttons);
}
